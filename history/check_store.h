// The store of every check's facts: data/checks.sqlite beside the table.
// Workers write one row per check per row update into it (the recorder), and
// the window and the command line ask it for the latest check of a partner
// or for a partner's whole history. It never holds anything the table needs:
// a store that fails is moved aside and started anew, and no check waits for
// it or changes because of it.
//
// A partner is its domain, target and keyword as typed. Every update run
// has a run id; "latest" and "earlier" follow the run ids and the order of
// recording, never the time stamps, which jump with the system clock. The
// store's layout has a version (SQLite's user_version): an older store is
// brought up to date when a writer opens it, a newer one is only read.
//
// Texts are UTF-8: the partner's domain, target and keyword as typed in the
// table, the cells as the checks wrote them.
#pragma once

#include "checks/check_kinds.h"
#include "checks/check_recorder.h"
#include "history/changes.h"
#include "net/fetch.h"
#include "page/link_audit.h"
#include "text/code_table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lm::history {

// One check of a row update as stored.
// The codes it holds are decoded once, here: a code a newer program wrote
// is kept as it was and known() gives nothing for it.
struct StoredCheck {
    text::Coded<checks::CheckKind> kind;
    bool ran = false;
    bool answered = false;
    std::vector<std::string> cells; // columns 5 and 11 for the backlink check, else one
    std::string requestedUrl, finalUrl;
    long httpStatus = 0;
    std::string contentType, robotsTag;
    std::int64_t bytesReceived = 0;
    std::int64_t durationMs = 0;
    int redirects = 0;
    text::Coded<net::FetchEnd> fetchEnd;
    text::Coded<net::NoAnswerReason> noAnswer; // NoAnswerReason::None when answered
    std::optional<bool> patternFound;          // counts and snapshot only
    bool noCountOnEnginePage = false;          // counts and snapshot only
    // Counts: the number the engine's page showed; nothing when unknown.
    std::optional<std::int64_t> count;
};

// The link audit of a row update, with its best link to the user.
struct StoredAudit {
    StoredVerdict verdict;
    std::string reason;
    std::string charset, charsetSource;
    bool noindex = false;
    bool robotsNofollow = false;
    int outbound = 0;
    int followable = 0;
    int linksToUser = 0;
    // Of the best link to the user; empty without one.
    std::string anchorText, rel, linkUrl;

    // The verdict; nothing for a code this program does not know.
    std::optional<page::AuditVerdict> knownVerdict() const { return verdict.known(); }
};

// Every link to the user an audit found.
struct StoredLink {
    std::string url, href, anchorText, rel, snippet;
    bool hasKeyword = false;
    bool followable = false;
};

// One row update as the changes and the history chart see it.
struct HistoryPoint {
    history::PartnerCheck check;
    std::string linkCell;        // column 5 as the update wrote it (UTF-8)
    std::optional<int> outbound; // links to other hosts, when the audit read the page
    std::int64_t run = 0;        // the update run's id
};

// One row update: the partner, its time and its six checks.
struct StoredUpdate {
    std::int64_t id = 0;
    std::int64_t run = 0; // the update run's id
    int row = 0;
    std::string domain, target, keyword;
    std::int64_t checkedAtMs = 0;    // milliseconds since 1970-01-01 UTC
    std::vector<StoredCheck> checks; // in the order they ran
    std::optional<StoredAudit> audit;

    // The check of this kind; none when it did not run or its code is unknown.
    const StoredCheck* check(checks::CheckKind kind) const;
};

// Where a message of an outbox stands.
enum class OutboxState { Waiting, Delivered };
inline constexpr std::array<text::CodeRow<OutboxState>, 2> OutboxStateTable{{
    {OutboxState::Waiting, "waiting"},
    {OutboxState::Delivered, "delivered"},
}};
constexpr const auto& codeTable(OutboxState) {
    return OutboxStateTable;
}

// A message an alert channel is to send, as its outbox keeps it.
struct OutboxMessage {
    std::int64_t id = 0;
    std::string channel;          // the channel's code: "mail", "webhook"
    std::int64_t run = 0;         // the update run whose news it tells
    std::int64_t createdAtMs = 0; // milliseconds since 1970-01-01 UTC
    std::string message;          // the bytes the channel sends, as composed
    text::Coded<OutboxState> state;
    std::string lastReason; // why its last attempt failed (UTF-8); empty before any
    int attempts = 0;
    std::optional<std::int64_t> deliveredAtMs;
};

class CheckStore final : public checks::CheckRecorder {
  public:
    // The layout this program writes.
    static constexpr int Version = 3;

    struct Opened {
        std::unique_ptr<CheckStore> store; // none: no store (a reader found none, or it failed)
        // What the user should be told, or empty: a damaged file was moved
        // aside, the store belongs to a newer program, or it could not be
        // opened.
        std::string notice;
        // A store is there but could not be read (damaged, or a newer
        // layout this program cannot read): a command that only reads
        // fails.
        bool unreadable = false;
        // The store belongs to a newer version of the program: it is left
        // as it is, and a writer records nothing.
        bool newer = false;
    };

    // When a writer's store checks every page of its file (SQLite's
    // quick_check, about a second for ten years of 100 partners).
    enum class PageCheck {
        AtOpen, // before the open returns: a damaged file is moved aside at once
        // when checkPagesInBackground() is called, on a thread of its own:
        // a window shows at once, and damage found later is moved aside as
        // damage a write meets is. The open still reads the file's header,
        // schema and layout, so a file that is no store is moved aside at once.
        Later,
    };

    // Opens the store for the workers, creating it when missing and
    // bringing an older layout up to date. A file that is not a store of
    // this program, or is damaged, is moved aside as
    // checks_unreadable_<date-time>.sqlite and a new one is started. A store
    // of a newer layout is not touched: no store, and a notice.
    static Opened openForWriting(const std::filesystem::path& file,
                                 PageCheck check = PageCheck::AtOpen);
    // Opens the store only to read it: no lock, no write, no new file, also
    // in a folder the user cannot write; an older layout is read as it is, a
    // newer one when its tables still read as this program knows them. A
    // missing file gives no store and no notice.
    static Opened openForReading(const std::filesystem::path& file);

    ~CheckStore() override;
    CheckStore(const CheckStore&) = delete;
    CheckStore& operator=(const CheckStore&) = delete;

    // The recorder: one row per check of the row update, in one transaction.
    // A failure is kept to the store: it is reported through onNotice (and
    // standard error), and a damaged file is moved aside and started anew.
    void record(checks::RowRecord&& record) override;
    // Called, on the recording thread, with each notice raised while
    // recording (on the page check's thread for damage it finds). Set before
    // the workers start and before checkPagesInBackground.
    std::function<void(const std::string&)> onNotice;

    // Starts the page check of a store opened with PageCheck::Later, once.
    // Damage found moves the file aside and starts a new store, with a
    // notice; a store closed meanwhile ends the check at once.
    void checkPagesInBackground();
    // Waits until the page check started by checkPagesInBackground ends.
    void waitForPageCheck();

    // The latest update of the partner, or none.
    std::optional<StoredUpdate> latest(std::string_view domain, std::string_view target,
                                       std::string_view keyword) const;
    // Every update of the partners with this domain (and this target, when
    // given), oldest first.
    std::vector<StoredUpdate> history(std::string_view domain,
                                      std::optional<std::string_view> target = {}) const;
    // Only what the history chart needs, of the latest `count` updates of
    // the partner (every one when `count` is negative), oldest first: the
    // details window reads a partner's ten years.
    std::vector<HistoryPoint> historyPoints(std::string_view domain, std::string_view target,
                                            std::string_view keyword, int count) const;
    // What the partner's latest update changed (history::changesOfLatest):
    // against its latest check of an earlier run that read the page, and
    // its check of the run before. None when its latest update came in run
    // `sinceRun` or before (a run asks only for the partners it updated).
    std::vector<history::Change> latestChanges(std::string_view domain, std::string_view target,
                                               std::string_view keyword,
                                               std::int64_t sinceRun = 0) const;
    // The id of the latest update run recorded, 0 for none: a run notes it
    // before it starts and asks for the changes of the runs after it.
    std::int64_t lastRun() const;
    // The links to the user found by the audit of update `updateId`.
    std::vector<StoredLink> links(std::int64_t updateId) const;

    // The outboxes of the alert channels, one per channel code. A message
    // added waits until it is marked delivered; a channel's waiting
    // messages come oldest first (in the order they were added, whatever
    // the clock said). A writer's only: a reader's store keeps no outbox.
    // A write that fails is said as a recording failure is (onNotice and
    // standard error). The new message's id, or none when it could not be
    // kept.
    std::optional<std::int64_t> addToOutbox(std::string_view channel, std::int64_t run,
                                            std::int64_t createdAtMs, std::string_view message);
    std::vector<OutboxMessage> waitingMessages(std::string_view channel) const;
    // Every message of the channel, delivered or not, oldest first.
    std::vector<OutboxMessage> outbox(std::string_view channel) const;
    // An attempt that arrived: the message is never sent again.
    [[nodiscard]] bool markDelivered(std::int64_t message, std::int64_t atMs);
    // An attempt that failed: the message waits on, with `reason`.
    [[nodiscard]] bool noteFailure(std::int64_t message, std::string_view reason);

    // The day's update: a complete update of all rows (not one that was
    // stopped, not an update of selected rows) of run `run` ended at
    // `endedAtMs`.
    [[nodiscard]] bool recordDayUpdate(std::int64_t run, std::int64_t endedAtMs);
    // When the day's update recorded last ended; none before the first.
    std::optional<std::int64_t> lastDayUpdateEndMs() const;

    const std::filesystem::path& file() const { return file_; }

    // How many row updates this store object has recorded: a reader keeping
    // answers asks again when it changes.
    std::uint64_t recordCount() const { return recorded_.load(); }

  private:
    CheckStore(sqlite3* db, std::filesystem::path file, bool writable);
    static Opened open(const std::filesystem::path& file, bool writable, bool checkPages);
    bool insert(const checks::RowRecord& record, std::string& error);
    void startAnew();
    void checkPages(std::uint64_t generation);
    sqlite3_stmt* partnerRows() const;
    sqlite3_stmt* kept(std::size_t which);
    void finalizeKept();
    std::vector<StoredUpdate> updates(const std::string& where,
                                      const std::vector<std::string>& values) const;
    void notice(const std::string& text);
    // `done`, after a notice when it is false: an outbox write failed.
    bool outboxWritten(bool done);

    mutable std::mutex mutex_;
    sqlite3* db_;
    std::filesystem::path file_;
    bool writable_;
    int failedCode_ = 0;                          // of the last insert that failed
    std::uint64_t generation_ = 0;                // how often the store started anew
    std::thread pageCheck_;                       // the page check in the background
    std::atomic<bool> closing_{false};            // ends it at once
    mutable sqlite3_stmt* partnerRows_ = nullptr; // prepared on first use
    // The statements of a record, prepared on first use and kept: preparing
    // them again for every row update cost as much as the inserts.
    std::array<sqlite3_stmt*, 6> kept_{};
    // The store's run id of each update run of this process (RowRecord::run).
    std::map<std::uint64_t, std::int64_t> runIds_;
    std::atomic<std::uint64_t> recorded_{0};
};

// data/checks.sqlite in the data folder.
inline std::filesystem::path checkStoreFile(const std::filesystem::path& dataDir) {
    return dataDir / "checks.sqlite";
}

// The name a damaged store is moved to: checks_unreadable_<date-time>.sqlite
// beside it, not yet taken.
std::filesystem::path unreadableStoreName(const std::filesystem::path& file);

// "2024-05-01T12:34:56+08:00": a stored time in the machine's local time.
std::string localIsoTime(std::int64_t msSinceEpoch);

} // namespace lm::history
