#include "history/check_store.h"

#include "net/url.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <system_error>

namespace lm::history {

namespace {

// One row per check per row update. The partner's identity and its run are
// in every row, so that the index on (domain, target, keyword, run_id)
// answers the history of a partner and its latest update without a join.
// update_id ties the six checks of one row update together; run_id, a row of
// runs, the row updates of one update run. The audit columns are filled on
// the backlink check's row only; links holds every link to the user an audit
// found. count is an engine's count as a number, NULL when unknown.
constexpr const char* Schema = R"sql(
CREATE TABLE checks (
  id INTEGER PRIMARY KEY,
  update_id INTEGER NOT NULL,
  domain TEXT NOT NULL,
  target TEXT NOT NULL,
  keyword TEXT NOT NULL,
  row INTEGER NOT NULL,
  checked_at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  ran INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  cell TEXT,
  cell2 TEXT,
  requested_url TEXT,
  final_url TEXT,
  http_status INTEGER,
  content_type TEXT,
  robots_tag TEXT,
  bytes_received INTEGER,
  duration_ms INTEGER,
  redirects INTEGER,
  fetch_end TEXT,
  no_answer TEXT,
  pattern_found INTEGER,
  no_count INTEGER,
  audit TEXT,
  audit_reason TEXT,
  charset TEXT,
  charset_source TEXT,
  noindex INTEGER,
  robots_nofollow INTEGER,
  outbound INTEGER,
  followable INTEGER,
  links_to_user INTEGER,
  anchor_text TEXT,
  rel TEXT,
  link_url TEXT,
  run_id INTEGER NOT NULL DEFAULT 0,
  count INTEGER
);
CREATE INDEX checks_by_partner ON checks(domain, target, keyword, run_id, update_id);
CREATE INDEX checks_by_update ON checks(update_id);
CREATE TABLE links (
  check_id INTEGER NOT NULL,
  ordinal INTEGER NOT NULL,
  url TEXT, href TEXT, anchor_text TEXT, rel TEXT, snippet TEXT,
  has_keyword INTEGER, followable INTEGER,
  PRIMARY KEY (check_id, ordinal)
) WITHOUT ROWID;
CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL);
)sql";

// Each earlier layout and how it becomes the next: `steps` take a store of
// version `from` to `from + 1`, applied in order in one transaction when a
// writer opens it. `readAs` lets a reader, which writes nothing, read a
// store of the version before this program's as if it were brought up to
// date: temporary views of the same names and columns.
struct Migration {
    int from;
    const char* steps;
    const char* readAs;
};

// Version 1 had no runs (each row update becomes a run of its own, in the
// order it was recorded) and kept counts only in the cells: the number is
// read from the cell as the count check reads the engine's page, when the
// engine's page showed one.
#define LM_COUNT_OF_V1_ROW                                                                         \
    "CASE WHEN kind IN ('baidu', 'google', 'soso', 'yahoo') AND ran = 1 AND answered = 1 AND "     \
    "pattern_found = 1 AND no_count = 0 THEN lm_count_of_cell(cell) END"
constexpr Migration Migrations[] = {
    {1,
     "ALTER TABLE checks ADD COLUMN run_id INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE checks ADD COLUMN count INTEGER;"
     "UPDATE checks SET run_id = update_id, count = " LM_COUNT_OF_V1_ROW ";"
     "DROP INDEX IF EXISTS checks_by_partner;"
     "CREATE INDEX checks_by_partner ON checks(domain, target, keyword, run_id, update_id);"
     "CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL);"
     "INSERT INTO runs (id, started_at) SELECT update_id, min(checked_at) FROM checks "
     "GROUP BY update_id;",
     "CREATE TEMP VIEW checks AS SELECT *, update_id AS run_id, " LM_COUNT_OF_V1_ROW
     " AS count FROM main.checks;"
     "CREATE TEMP VIEW runs AS SELECT update_id AS id, min(checked_at) AS started_at FROM "
     "main.checks GROUP BY update_id;"},
};
#undef LM_COUNT_OF_V1_ROW

constexpr const char* Columns =
    "update_id, domain, target, keyword, row, checked_at, kind, ran, answered, cell, cell2, "
    "requested_url, final_url, http_status, content_type, robots_tag, bytes_received, "
    "duration_ms, redirects, fetch_end, no_answer, pattern_found, no_count, audit, audit_reason, "
    "charset, charset_source, noindex, robots_nofollow, outbound, followable, links_to_user, "
    "anchor_text, rel, link_url, run_id, count";

// The check rows of one partner, newest first along its index, with what
// the changes and the chart need of each.
constexpr const char* PartnerRowsNewestFirst =
    "SELECT update_id, run_id, kind, ran, cell, count, audit, anchor_text, noindex, checked_at, "
    "outbound FROM checks WHERE domain = ?1 AND target = ?2 AND keyword = ?3 "
    "ORDER BY run_id DESC, update_id DESC";

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool owned = true;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
    }
    // A statement the store keeps prepared: reset for its next use.
    explicit Statement(sqlite3_stmt* kept) : stmt(kept), owned(false) {}
    ~Statement() {
        if (owned) {
            sqlite3_finalize(stmt);
        } else if (stmt != nullptr) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt != nullptr; }
    // Ends the statement's use before its scope does (a kept one is reset).
    void reset() {
        if (stmt != nullptr) sqlite3_reset(stmt);
    }

    void bind(int i, std::string_view text) {
        sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt, i, value); }
    void bindNull(int i) { sqlite3_bind_null(stmt, i); }
    std::string text(int i) const {
        const auto* p = sqlite3_column_text(stmt, i);
        return p == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(p),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(stmt, i); }
    bool isNull(int i) const { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool isDamage(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string joined(const std::vector<std::string>& words) {
    std::string result;
    for (const std::string& word : words) {
        if (!result.empty()) result += ' ';
        result += word;
    }
    return result;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The count a version-1 cell holds: the text before the change the count
// check appends ("1230000(5000)"), read as the engine's page is read.
void countOfCell(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* p = sqlite3_value_text(values[0]);
    if (p == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    std::string_view cell(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    if (const std::size_t open = cell.rfind('('); open != std::string_view::npos)
        cell = cell.substr(0, open);
    std::optional<std::int64_t> count;
    try {
        // Cells are UTF-8 in the store; the count reading takes GBK.
        count = text::textToCount(text::gbk(cell));
    } catch (...) {
        // Without memory to convert the cell, its count stays unknown.
    }
    if (count)
        sqlite3_result_int64(context, *count);
    else
        sqlite3_result_null(context);
}

int userVersion(sqlite3* db, int& version) {
    Statement s(db, "PRAGMA user_version");
    if (!s) return sqlite3_errcode(db);
    const int rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_ROW) return rc;
    version = static_cast<int>(s.integer(0));
    return SQLITE_OK;
}

bool hasTable(sqlite3* db, const char* name) {
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!s) return false;
    s.bind(1, std::string_view(name));
    return sqlite3_step(s.stmt) == SQLITE_ROW;
}

// The store's own check of every page (PRAGMA quick_check), linear in the
// file: a store of ten years of 100 partners (430 MB) takes about a second
// once the system has it cached, but many seconds read cold from a slow
// disk. The check stops after `limit`, so that no start waits longer; what
// it could not check counts as sound (a write that meets damage there still
// moves the store aside).
int quickCheck(sqlite3* db, std::chrono::seconds limit = std::chrono::seconds(2),
               const std::atomic<bool>* stop = nullptr) {
    using Clock = std::chrono::steady_clock;
    struct Until {
        Clock::time_point deadline;
        const std::atomic<bool>* stop;
    } until{Clock::now() + limit, stop};
    sqlite3_progress_handler(
        db, 10000,
        [](void* at) {
            const Until& until = *static_cast<Until*>(at);
            return Clock::now() > until.deadline || (until.stop != nullptr && *until.stop) ? 1 : 0;
        },
        &until);
    int rc = SQLITE_OK;
    {
        Statement s(db, "PRAGMA quick_check(1)");
        if (!s) {
            rc = sqlite3_errcode(db);
        } else {
            rc = sqlite3_step(s.stmt);
            if (rc == SQLITE_ROW)
                rc = s.text(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
            else if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
            else
                rc = sqlite3_errcode(db);
        }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return rc == SQLITE_INTERRUPT ? SQLITE_OK : rc;
}

// Brings the store up to this program's layout in one transaction: the
// schema into a new file, the migrations into an older one. A table of
// ours with other columns is another program's database.
int migrate(sqlite3* db, int version) {
    if (!exec(db, "BEGIN IMMEDIATE")) return sqlite3_errcode(db);
    const auto fail = [db] {
        const int rc = sqlite3_extended_errcode(db);
        exec(db, "ROLLBACK");
        return (rc & 0xFF) == SQLITE_ERROR ? SQLITE_NOTADB : rc;
    };
    // Another program may have brought it up to date meanwhile.
    if (userVersion(db, version) != SQLITE_OK) return fail();
    // A file made before the version was written holds the first layout.
    if (version == 0 && hasTable(db, "checks")) version = 1;
    if (version == 0) {
        if (!exec(db, Schema)) return fail();
    } else {
        for (const Migration& step : Migrations)
            if (step.from >= version && step.from < CheckStore::Version && !exec(db, step.steps))
                return fail();
    }
    if (version != CheckStore::Version &&
        !exec(db, ("PRAGMA user_version=" + std::to_string(CheckStore::Version)).c_str()))
        return fail();
    if (!exec(db, "COMMIT")) return fail();
    return SQLITE_OK;
}

// Every column this program reads must be there.
int probeColumns(sqlite3* db) {
    const std::string probe = std::string("SELECT ") + Columns + ", id FROM checks LIMIT 0";
    for (const char* sql : {probe.c_str(),
                            "SELECT check_id, ordinal, url, href, anchor_text, rel, "
                            "snippet, has_keyword, followable FROM links LIMIT 0",
                            "SELECT id, started_at FROM runs LIMIT 0"}) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_NOTADB : rc;
    }
    return SQLITE_OK;
}

// What opening found besides an SQLite result code.
enum class Layout { Current, Older, Newer };

// Sets up a connection on an opened file: the store's check of its pages,
// its version, WAL and the layout brought up to date for a writer, views of
// an older layout for a reader, and a look at the columns that fails on a
// file that is not a store of this program.
int prepareStore(sqlite3* db, bool writable, bool checkPages, Layout& layout, int& version) {
    sqlite3_busy_timeout(db, 5000);
    // Room for a partner's ten years of checks in memory (SQLite's default
    // is 2 MB), so that a history read twice is read from disk once.
    sqlite3_exec(db, "PRAGMA cache_size=-32000", nullptr, nullptr, nullptr);
    sqlite3_create_function(db, "lm_count_of_cell", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            countOfCell, nullptr, nullptr);
    int rc = checkPages ? quickCheck(db) : SQLITE_OK;
    if (rc != SQLITE_OK) return rc;
    version = 0;
    rc = userVersion(db, version);
    if (rc != SQLITE_OK) return rc;
    layout = version > CheckStore::Version   ? Layout::Newer
             : version < CheckStore::Version ? Layout::Older
                                             : Layout::Current;
    if (layout == Layout::Newer) {
        // Never written by this program; a reader reads what it knows of it.
        return writable ? SQLITE_OK : probeColumns(db);
    }
    if (writable) {
        // First the layout, so that a file that is no store of ours is left
        // whole to be moved aside.
        if (layout == Layout::Older) {
            rc = migrate(db, version);
            if (rc != SQLITE_OK) return rc;
        }
        // WAL lets a reader (--report, the window) read while a worker writes.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    } else if (layout == Layout::Older && (version > 0 || hasTable(db, "checks"))) {
        // Readers read the layout of the version before this one through
        // views; an older one is brought up to date by the next writer first.
        const Migration& last = Migrations[std::size(Migrations) - 1];
        if (std::max(version, 1) != last.from) return SQLITE_NOTADB;
        if (!exec(db, last.readAs)) return SQLITE_NOTADB;
    }
    return probeColumns(db);
}

// Moves a damaged store and its journal files aside; the new name, or empty
// when even that failed.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string& why) {
    const std::filesystem::path aside = unreadableStoreName(file);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) {
        why = error.message();
        return {};
    }
    for (const char* suffix : {"-wal", "-journal"}) {
        std::filesystem::path side = file;
        side += suffix;
        std::filesystem::path sideAside = aside;
        sideAside += suffix;
        if (std::filesystem::exists(side, error)) std::filesystem::rename(side, sideAside, error);
    }
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, error);
    return aside;
}

} // namespace

const StoredCheck* StoredUpdate::check(std::string_view kind) const {
    for (const StoredCheck& c : checks)
        if (c.kind == kind) return &c;
    return nullptr;
}

std::filesystem::path unreadableStoreName(const std::filesystem::path& file) {
    const std::string stamp = timeStamp();
    std::error_code error;
    for (int n = 1;; ++n) {
        std::string name = "checks_unreadable_" + stamp;
        if (n > 1) name += "_" + std::to_string(n);
        const std::filesystem::path candidate = file.parent_path() / (name + ".sqlite");
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

std::string localIsoTime(std::int64_t msSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string result(text, n);
    // "+0800" becomes "+08:00".
    if (result.size() >= 5) result.insert(result.size() - 2, ":");
    return result;
}

CheckStore::CheckStore(sqlite3* db, std::filesystem::path file, bool writable)
    : db_(db), file_(std::move(file)), writable_(writable) {}

CheckStore::~CheckStore() {
    closing_ = true;
    if (pageCheck_.joinable()) pageCheck_.join();
    finalizeKept();
    sqlite3_close_v2(db_);
}

void CheckStore::finalizeKept() {
    sqlite3_finalize(partnerRows_);
    partnerRows_ = nullptr;
    for (sqlite3_stmt*& stmt : kept_) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

namespace {

// What a record runs, in the order of CheckStore::kept_.
enum KeptStatement : std::size_t { Begin, Commit, NextUpdate, NewRun, InsertCheck, InsertLink };

const std::string& keptSql(std::size_t which) {
    static const std::array<std::string, 6> sql{
        "BEGIN IMMEDIATE",
        "COMMIT",
        "SELECT coalesce(max(update_id), 0) + 1 FROM checks",
        "INSERT INTO runs (started_at) VALUES (?1)",
        std::string("INSERT INTO checks (") + Columns +
            ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        "INSERT INTO links (check_id, ordinal, url, href, anchor_text, rel, snippet, "
        "has_keyword, followable) VALUES (?,?,?,?,?,?,?,?,?)"};
    return sql[which];
}

} // namespace

sqlite3_stmt* CheckStore::kept(std::size_t which) {
    sqlite3_stmt*& stmt = kept_[which];
    if (stmt == nullptr &&
        sqlite3_prepare_v3(db_, keptSql(which).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    return stmt;
}

sqlite3_stmt* CheckStore::partnerRows() const {
    // A run's summary asks this of every partner: prepared once.
    if (partnerRows_ == nullptr &&
        sqlite3_prepare_v3(db_, PartnerRowsNewestFirst, -1, SQLITE_PREPARE_PERSISTENT,
                           &partnerRows_, nullptr) != SQLITE_OK)
        partnerRows_ = nullptr;
    return partnerRows_;
}

CheckStore::Opened CheckStore::openForWriting(const std::filesystem::path& file, PageCheck check) {
    return open(file, true, check == PageCheck::AtOpen);
}

CheckStore::Opened CheckStore::openForReading(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    return open(file, false, true);
}

namespace {

// The file as an SQLite URI that reads it without its -shm and -wal files,
// trusting that nothing changes it meanwhile: a store in a folder the user
// cannot write, last closed cleanly.
std::string immutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

CheckStore::Opened CheckStore::open(const std::filesystem::path& file, bool writable,
                                    bool checkPages) {
    Opened opened;
    Layout layout = Layout::Current;
    int version = 0;
    const auto attempt = [&](int& rc) -> sqlite3* {
        sqlite3* db = nullptr;
        const int flags = writable
                              ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
                              : SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
        rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
        if (rc == SQLITE_OK) rc = prepareStore(db, writable, checkPages, layout, version);
        if (rc != SQLITE_OK && !writable && !isDamage(rc)) {
            // A store in WAL mode needs its -shm file, which a reader cannot
            // create in a folder it may not write. Without one there is no
            // writer either, and the file can be read as it stands.
            std::filesystem::path shm = file;
            shm += "-shm";
            std::error_code error;
            if (!std::filesystem::exists(shm, error)) {
                sqlite3_close_v2(db);
                db = nullptr;
                rc = sqlite3_open_v2(immutableUri(file).c_str(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
                                     nullptr);
                if (rc == SQLITE_OK) rc = prepareStore(db, writable, checkPages, layout, version);
            }
        }
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        return db;
    };
    int rc = SQLITE_OK;
    sqlite3* db = attempt(rc);
    if (db != nullptr && writable && layout == Layout::Newer) {
        sqlite3_close_v2(db);
        opened.newer = true;
        opened.notice = "the check store " + file.string() +
                        " belongs to a newer version of linkmonitor (layout " +
                        std::to_string(version) + ", this one knows " + std::to_string(Version) +
                        "); it is left as it is and checks are not recorded";
        return opened;
    }
    if (db == nullptr && writable && isDamage(rc)) {
        std::string why;
        const std::filesystem::path aside = moveAside(file, why);
        if (aside.empty()) {
            opened.notice = "the check store " + file.string() +
                            " is unreadable and could not be moved aside (" + why +
                            "); checks are not recorded";
            return opened;
        }
        opened.notice = "the check store " + file.string() + " was unreadable; moved it to " +
                        aside.filename().string() + " and started a new one";
        db = attempt(rc);
    }
    if (db == nullptr) {
        const std::string reason = sqlite3_errstr(rc);
        if (!opened.notice.empty()) opened.notice += "; ";
        opened.unreadable = !writable;
        opened.newer = layout == Layout::Newer;
        opened.notice += "the check store " + file.string() + " cannot be " +
                         (writable ? "opened" : "read") + " (" +
                         (opened.newer ? "it belongs to a newer version of linkmonitor" : reason) +
                         ")" + (writable ? "; checks are not recorded" : "");
        return opened;
    }
    if (!writable && layout == Layout::Newer) {
        opened.newer = true;
        opened.notice = "the check store " + file.string() +
                        " belongs to a newer version of linkmonitor; showing what this version "
                        "reads of it";
    }
    opened.store.reset(new CheckStore(db, file, writable));
    return opened;
}

void CheckStore::notice(const std::string& text) {
    std::cerr << "linkmonitor: " << text << std::endl;
    if (onNotice) {
        try {
            onNotice(text);
        } catch (...) {
        }
    }
}

void CheckStore::record(const checks::RowRecord& record) {
    std::lock_guard lock(mutex_);
    // Counted also when the insert fails: whoever kept answers asks again.
    struct Count {
        std::atomic<std::uint64_t>& n;
        ~Count() { ++n; }
    } count{recorded_};
    if (!writable_ || db_ == nullptr) return;
    try {
        std::string error;
        if (insert(record, error)) return;
        if (!isDamage(failedCode_)) {
            notice("a check could not be recorded in " + file_.string() + " (" + error + ")");
            return;
        }
        // The file went bad under us: move it aside once, start anew and
        // record this row there.
        startAnew();
        if (db_ != nullptr && !insert(record, error))
            notice("a check could not be recorded in " + file_.string() + " (" + error + ")");
    } catch (...) {
        // Out of memory while converting texts: this row goes unrecorded,
        // which is said if there is memory to say it.
        try {
            notice("a check could not be recorded in " + file_.string() + " (out of memory)");
        } catch (...) {
        }
    }
}

void CheckStore::checkPagesInBackground() {
    if (!writable_ || pageCheck_.joinable()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    try {
        pageCheck_ = std::thread([this, generation] { checkPages(generation); });
    } catch (...) {
        // Without a thread the pages go unchecked; a write that meets damage
        // still moves the store aside.
    }
}

void CheckStore::waitForPageCheck() {
    if (pageCheck_.joinable()) pageCheck_.join();
}

// On its own connection, so that the recorder and the window's reads go on;
// it reads the file as the last commit left it (WAL).
void CheckStore::checkPages(std::uint64_t generation) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        // No start waits for this check: it may take what a cold disk needs,
        // and ends at once when the store is closed.
        rc = quickCheck(db, std::chrono::hours(1), &closing_);
    }
    sqlite3_close_v2(db);
    if (!isDamage(rc) || closing_) return;
    std::lock_guard lock(mutex_);
    // A write that met the damage first has already started anew.
    if (generation_ != generation || db_ == nullptr) return;
    try {
        startAnew();
    } catch (...) {
        // Out of memory for the notice's text: the next write meets the damage.
    }
}

void CheckStore::startAnew() {
    ++generation_;
    finalizeKept();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    runIds_.clear();
    std::string why;
    const std::filesystem::path aside = moveAside(file_, why);
    if (aside.empty()) {
        notice("the check store " + file_.string() + " is damaged and could not be moved aside (" +
               why + "); checks are not recorded");
        return;
    }
    Opened fresh = open(file_, true, true);
    std::string text = "the check store " + file_.string() + " was damaged; moved it to " +
                       aside.filename().string() + " and started a new one";
    if (!fresh.notice.empty()) text += "; " + fresh.notice;
    notice(text);
    if (!fresh.store) return;
    db_ = fresh.store->db_;
    fresh.store->db_ = nullptr;
}

bool CheckStore::insert(const checks::RowRecord& record, std::string& error) {
    const auto fail = [&] {
        error = sqlite3_errmsg(db_);
        // The failure's own code, not the rollback's, tells whether the file is damaged.
        failedCode_ = sqlite3_extended_errcode(db_);
        exec(db_, "ROLLBACK");
        return false;
    };
    // Runs a kept statement that returns no row.
    const auto run = [&](std::size_t which) {
        Statement s(kept(which));
        return s && sqlite3_step(s.stmt) == SQLITE_DONE;
    };
    if (!run(Begin)) return fail();
    std::int64_t updateId = 1;
    {
        Statement next(kept(NextUpdate));
        if (!next || sqlite3_step(next.stmt) != SQLITE_ROW) return fail();
        updateId = next.integer(0);
    }
    const std::int64_t checkedAt =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.checkedAt.time_since_epoch())
            .count();
    // The first row update of a run starts the run in the store.
    const auto knownRun = record.run == 0 ? runIds_.end() : runIds_.find(record.run);
    std::int64_t runId = 0;
    if (knownRun != runIds_.end()) {
        runId = knownRun->second;
    } else {
        Statement newRun(kept(NewRun));
        if (!newRun) return fail();
        newRun.bind(1, checkedAt);
        if (sqlite3_step(newRun.stmt) != SQLITE_DONE) return fail();
        runId = sqlite3_last_insert_rowid(db_);
    }
    Statement insertCheck(kept(InsertCheck));
    Statement insertLink(kept(InsertLink));
    if (!insertCheck || !insertLink) return fail();
    const std::string domain = text::toUtf8UnlessAscii(record.domain),
                      target = text::toUtf8UnlessAscii(record.target),
                      keyword = text::toUtf8UnlessAscii(record.keyword);
    for (const checks::CheckRecord& check : record.checks) {
        if (!check.ran) continue;
        Statement& s = insertCheck;
        sqlite3_reset(s.stmt);
        sqlite3_clear_bindings(s.stmt);
        int i = 0;
        s.bind(++i, updateId);
        s.bind(++i, domain);
        s.bind(++i, target);
        s.bind(++i, keyword);
        s.bind(++i, static_cast<std::int64_t>(record.row));
        s.bind(++i, checkedAt);
        s.bind(++i, std::string_view(checks::checkKindCode(check.kind)));
        s.bind(++i, std::int64_t{check.ran});
        s.bind(++i, std::int64_t{check.answered});
        if (!check.cells.empty())
            s.bind(++i, text::toUtf8UnlessAscii(check.cells[0]));
        else
            s.bindNull(++i);
        if (check.cells.size() > 1)
            s.bind(++i, text::toUtf8UnlessAscii(check.cells[1]));
        else
            s.bindNull(++i);
        const net::FetchFacts& f = check.facts;
        // The store is a file anyone with the table may read: no passwords.
        s.bind(++i, net::withoutCredentials(f.requestedAddress));
        s.bind(++i, net::withoutCredentials(f.finalAddress));
        s.bind(++i, static_cast<std::int64_t>(f.status));
        s.bind(++i, f.contentType);
        s.bind(++i, f.robotsTag);
        s.bind(++i, static_cast<std::int64_t>(f.bytesReceived));
        s.bind(++i, static_cast<std::int64_t>(f.duration.count()));
        s.bind(++i, static_cast<std::int64_t>(f.redirects));
        s.bind(++i, std::string_view(net::fetchEndCode(f.end)));
        s.bind(++i, std::string_view(net::noAnswerCode(f.noAnswer)));
        if (check.patternFound) {
            s.bind(++i, std::int64_t{*check.patternFound});
            s.bind(++i, std::int64_t{check.noCountOnEnginePage()});
        } else {
            s.bindNull(++i);
            s.bindNull(++i);
        }
        const bool withAudit = check.kind == checks::CheckKind::Backlink && record.audit;
        if (withAudit) {
            const page::LinkAudit& a = *record.audit;
            s.bind(++i, std::string_view(page::auditVerdictCode(a.verdict)));
            s.bind(++i, a.reason);
            s.bind(++i, a.charset);
            s.bind(++i, a.charsetSource);
            s.bind(++i, std::int64_t{a.noindex});
            s.bind(++i, std::int64_t{a.robotsNofollow});
            s.bind(++i, static_cast<std::int64_t>(a.outbound));
            s.bind(++i, static_cast<std::int64_t>(a.followableOutbound));
            s.bind(++i, static_cast<std::int64_t>(a.linksToUser));
            if (a.best >= 0) {
                const page::LinkToUser& best = a.links[static_cast<std::size_t>(a.best)];
                s.bind(++i, best.anchorText);
                s.bind(++i, joined(best.rel));
                s.bind(++i, best.url);
            } else {
                for (int k = 0; k < 3; ++k)
                    s.bindNull(++i);
            }
        }
        constexpr int RunColumn = 36; // run_id, then count
        s.bind(RunColumn, runId);
        if (const auto count = check.knownCount()) s.bind(RunColumn + 1, *count);
        if (sqlite3_step(s.stmt) != SQLITE_DONE) return fail();
        if (!withAudit) continue;
        const std::int64_t checkId = sqlite3_last_insert_rowid(db_);
        std::int64_t ordinal = 0;
        for (const page::LinkToUser& link : record.audit->links) {
            Statement& l = insertLink;
            sqlite3_reset(l.stmt);
            sqlite3_clear_bindings(l.stmt);
            l.bind(1, checkId);
            l.bind(2, ordinal++);
            l.bind(3, link.url);
            l.bind(4, link.href);
            l.bind(5, link.anchorText);
            l.bind(6, joined(link.rel));
            l.bind(7, link.snippet);
            l.bind(8, std::int64_t{link.hasKeyword});
            l.bind(9, std::int64_t{link.followable});
            if (sqlite3_step(l.stmt) != SQLITE_DONE) return fail();
        }
    }
    insertCheck.reset();
    insertLink.reset();
    if (!run(Commit)) return fail();
    if (record.run != 0) runIds_.emplace(record.run, runId);
    return true;
}

std::vector<StoredUpdate> CheckStore::updates(const std::string& where,
                                              const std::vector<std::string>& values) const {
    std::vector<StoredUpdate> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    const std::string sql = std::string("SELECT ") + Columns + ", id FROM checks WHERE " + where +
                            " ORDER BY run_id, update_id, id";
    Statement s(db_, sql.c_str());
    if (!s) return result;
    for (std::size_t k = 0; k < values.size(); ++k)
        s.bind(static_cast<int>(k + 1), values[k]);
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        const std::int64_t updateId = s.integer(0);
        if (result.empty() || result.back().id != updateId) {
            StoredUpdate update;
            update.id = updateId;
            update.domain = s.text(1);
            update.target = s.text(2);
            update.keyword = s.text(3);
            update.row = static_cast<int>(s.integer(4));
            update.checkedAtMs = s.integer(5);
            update.run = s.integer(35);
            result.push_back(std::move(update));
        }
        StoredUpdate& update = result.back();
        StoredCheck c;
        c.kind = s.text(6);
        c.ran = s.integer(7) != 0;
        c.answered = s.integer(8) != 0;
        if (!s.isNull(9)) c.cells.push_back(s.text(9));
        if (!s.isNull(10)) c.cells.push_back(s.text(10));
        c.requestedUrl = s.text(11);
        c.finalUrl = s.text(12);
        c.httpStatus = static_cast<long>(s.integer(13));
        c.contentType = s.text(14);
        c.robotsTag = s.text(15);
        c.bytesReceived = s.integer(16);
        c.durationMs = s.integer(17);
        c.redirects = static_cast<int>(s.integer(18));
        c.fetchEnd = s.text(19);
        c.noAnswer = s.text(20);
        if (!s.isNull(21)) c.patternFound = s.integer(21) != 0;
        c.noCountOnEnginePage = s.integer(22) != 0;
        if (!s.isNull(36)) c.count = s.integer(36);
        if (!s.isNull(23)) {
            StoredAudit a;
            a.verdict = s.text(23);
            a.reason = s.text(24);
            a.charset = s.text(25);
            a.charsetSource = s.text(26);
            a.noindex = s.integer(27) != 0;
            a.robotsNofollow = s.integer(28) != 0;
            a.outbound = static_cast<int>(s.integer(29));
            a.followable = static_cast<int>(s.integer(30));
            a.linksToUser = static_cast<int>(s.integer(31));
            a.anchorText = s.text(32);
            a.rel = s.text(33);
            a.linkUrl = s.text(34);
            update.audit = std::move(a);
        }
        update.checks.push_back(std::move(c));
    }
    return result;
}

std::optional<StoredUpdate> CheckStore::latest(std::string_view domain, std::string_view target,
                                               std::string_view keyword) const {
    auto found = updates("update_id = (SELECT update_id FROM checks WHERE domain = ?1 AND "
                         "target = ?2 AND keyword = ?3 ORDER BY run_id DESC, update_id DESC "
                         "LIMIT 1)",
                         {std::string(domain), std::string(target), std::string(keyword)});
    if (found.empty()) return std::nullopt;
    return std::move(found.back());
}

std::vector<StoredUpdate> CheckStore::history(std::string_view domain,
                                              std::optional<std::string_view> target) const {
    if (target)
        return updates("domain = ?1 AND target = ?2", {std::string(domain), std::string(*target)});
    return updates("domain = ?1", {std::string(domain)});
}

namespace {

// Adds a check row (of PartnerRowsNewestFirst) to the point of its update.
void addCheckRow(const Statement& s, HistoryPoint& point) {
    const std::string kind = s.text(2);
    if (kind == "backlink") {
        point.check.audit = s.text(6);
        point.check.anchorText = s.text(7);
        point.check.noindex = s.integer(8) != 0;
        point.linkCell = s.text(4);
        if (!s.isNull(10) && !s.isNull(6)) point.outbound = static_cast<int>(s.integer(10));
        return;
    }
    for (std::size_t i = 0; i < checks::EngineCodes.size(); ++i)
        if (kind == checks::EngineCodes[i] && s.integer(3) != 0 && !s.isNull(5))
            point.check.counts[i] = s.integer(5);
}

} // namespace

std::vector<HistoryPoint> CheckStore::historyPoints(std::string_view domain,
                                                    std::string_view target,
                                                    std::string_view keyword, int count) const {
    std::vector<HistoryPoint> newestFirst;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr || count == 0) return newestFirst;
    Statement s(partnerRows());
    if (!s) return newestFirst;
    s.bind(1, domain);
    s.bind(2, target);
    s.bind(3, keyword);
    std::int64_t current = -1;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        if (s.integer(0) != current) {
            if (count >= 0 && static_cast<int>(newestFirst.size()) == count) break;
            current = s.integer(0);
            HistoryPoint& point = newestFirst.emplace_back();
            point.check.checkedAtMs = s.integer(9);
            point.run = s.integer(1);
        }
        addCheckRow(s, newestFirst.back());
    }
    return {std::make_move_iterator(newestFirst.rbegin()),
            std::make_move_iterator(newestFirst.rend())};
}

std::vector<history::Change> CheckStore::latestChanges(std::string_view domain,
                                                       std::string_view target,
                                                       std::string_view keyword,
                                                       std::int64_t sinceRun) const {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return {};
    Statement s(partnerRows());
    if (!s) return {};
    s.bind(1, domain);
    s.bind(2, target);
    s.bind(3, keyword);
    // Newest first: the latest update, then the partner's update of the run
    // before, then on until an update of an earlier run that read the page.
    // Usually the update of the run before is that reading.
    HistoryPoint latest, previous, reading;
    std::int64_t latestUpdate = -1, latestRun = -1, previousUpdate = -1, readingUpdate = -1;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        const std::int64_t update = s.integer(0), run = s.integer(1);
        if (latestUpdate < 0) {
            if (run <= sinceRun) return {};
            latestUpdate = update;
            latestRun = run;
        }
        if (update == latestUpdate) {
            addCheckRow(s, latest);
            continue;
        }
        // Rows of the latest run are never compared with each other.
        if (run == latestRun) continue;
        if (previousUpdate < 0) previousUpdate = update;
        if (update == previousUpdate) {
            addCheckRow(s, previous);
            continue;
        }
        if (history::readThePage(previous.check.audit)) break;
        if (s.text(2) != "backlink" || !history::readThePage(s.text(6))) continue;
        readingUpdate = update;
        addCheckRow(s, reading);
        break;
    }
    if (previousUpdate < 0) return {};
    const history::PartnerCheck* lastReading = history::readThePage(previous.check.audit)
                                                   ? &previous.check
                                               : readingUpdate >= 0 ? &reading.check
                                                                    : nullptr;
    return history::changesOfLatest(&previous.check, lastReading, latest.check);
}

std::int64_t CheckStore::lastRun() const {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return 0;
    Statement s(db_, "SELECT coalesce(max(id), 0) FROM runs");
    return s && sqlite3_step(s.stmt) == SQLITE_ROW ? s.integer(0) : 0;
}

std::vector<StoredLink> CheckStore::links(std::int64_t updateId) const {
    std::vector<StoredLink> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    Statement s(db_, "SELECT url, href, anchor_text, rel, snippet, has_keyword, followable FROM "
                     "links WHERE check_id = (SELECT id FROM checks WHERE update_id = ?1 AND "
                     "kind = 'backlink') ORDER BY ordinal");
    if (!s) return result;
    s.bind(1, updateId);
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        result.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5) != 0,
                          s.integer(6) != 0});
    return result;
}

} // namespace lm::history
