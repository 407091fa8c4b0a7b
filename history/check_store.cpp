#include "history/check_store.h"

#include "net/url.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <system_error>

namespace lm::history {

namespace {

constexpr int SchemaVersion = 1;

// One row per check per row update. The partner's identity and the time are
// in every row, so that the index on (domain, target, checked_at) answers the
// history of a partner and its latest update without a join. update_id ties
// the six checks of one row update together. The audit columns are filled on
// the backlink check's row only; links holds every link to the user an audit
// found.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS checks (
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
  link_url TEXT
);
CREATE INDEX IF NOT EXISTS checks_by_partner ON checks(domain, target, checked_at, update_id);
CREATE INDEX IF NOT EXISTS checks_by_update ON checks(update_id);
CREATE TABLE IF NOT EXISTS links (
  check_id INTEGER NOT NULL,
  ordinal INTEGER NOT NULL,
  url TEXT, href TEXT, anchor_text TEXT, rel TEXT, snippet TEXT,
  has_keyword INTEGER, followable INTEGER,
  PRIMARY KEY (check_id, ordinal)
) WITHOUT ROWID;
)sql";

constexpr const char* Columns =
    "update_id, domain, target, keyword, row, checked_at, kind, ran, answered, cell, cell2, "
    "requested_url, final_url, http_status, content_type, robots_tag, bytes_received, "
    "duration_ms, redirects, fetch_end, no_answer, pattern_found, no_count, audit, audit_reason, "
    "charset, charset_source, noindex, robots_nofollow, outbound, followable, links_to_user, "
    "anchor_text, rel, link_url";

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt != nullptr; }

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

// Most cells and domains are ASCII, which is the same in both encodings;
// each conversion opens a converter of its own, which costs more than a row's
// insert.
std::string utf8(std::string_view gbk) {
    for (const char c : gbk)
        if (static_cast<unsigned char>(c) >= 0x80) return text::toUtf8(gbk);
    return std::string(gbk);
}

// An address without the user name and password it may carry: the store is
// a file anyone with the table may read.
std::string withoutCredentials(const std::string& address) {
    return net::withoutCredentials(address);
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

// Sets up a connection on an opened file: WAL, the schema, and a look at the
// schema that fails on a file that is not a store of this program.
int prepareStore(sqlite3* db, bool writable) {
    sqlite3_busy_timeout(db, 5000);
    // Room for a partner's ten years of checks in memory (SQLite's default
    // is 2 MB), so that a history read twice is read from disk once.
    sqlite3_exec(db, "PRAGMA cache_size=-32000", nullptr, nullptr, nullptr);
    if (writable) {
        // WAL lets a reader (--report, the window) read while a worker writes.
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
        // A table of ours with other columns: another program's database.
        if (rc == SQLITE_ERROR) return SQLITE_NOTADB;
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str(),
                          nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    // Every column this program reads must be there.
    const std::string probe = std::string("SELECT ") + Columns + ", id FROM checks LIMIT 0";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, probe.c_str(), -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_NOTADB : rc;
    rc = sqlite3_prepare_v2(db,
                            "SELECT check_id, ordinal, url, href, anchor_text, rel, snippet, "
                            "has_keyword, followable FROM links LIMIT 0",
                            -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_NOTADB : rc;
    return SQLITE_OK;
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
    sqlite3_close_v2(db_);
}

CheckStore::Opened CheckStore::openForWriting(const std::filesystem::path& file) {
    return open(file, true);
}

CheckStore::Opened CheckStore::openForReading(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    return open(file, false);
}

CheckStore::Opened CheckStore::open(const std::filesystem::path& file, bool writable) {
    Opened opened;
    const auto attempt = [&](int& rc) -> sqlite3* {
        sqlite3* db = nullptr;
        const int flags = writable
                              ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
                              : SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
        rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
        if (rc == SQLITE_OK) rc = prepareStore(db, writable);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        return db;
    };
    int rc = SQLITE_OK;
    sqlite3* db = attempt(rc);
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
        opened.notice += "the check store " + file.string() + " cannot be " +
                         (writable ? "opened" : "read") + " (" + reason + ")" +
                         (writable ? "; checks are not recorded" : "");
        return opened;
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
        // The file went bad under us: start anew and record this row there.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        Opened fresh = open(file_, true);
        if (!fresh.notice.empty()) notice(fresh.notice);
        if (!fresh.store) return;
        db_ = fresh.store->db_;
        fresh.store->db_ = nullptr;
        if (!insert(record, error))
            notice("a check could not be recorded in " + file_.string() + " (" + error + ")");
    } catch (...) {
        // Out of memory while converting texts: this row goes unrecorded.
    }
}

bool CheckStore::insert(const checks::RowRecord& record, std::string& error) {
    const auto fail = [&] {
        error = sqlite3_errmsg(db_);
        // The failure's own code, not the rollback's, tells whether the file is damaged.
        failedCode_ = sqlite3_extended_errcode(db_);
        exec(db_, "ROLLBACK");
        return false;
    };
    if (!exec(db_, "BEGIN IMMEDIATE")) return fail();
    std::int64_t updateId = 1;
    {
        Statement next(db_, "SELECT coalesce(max(update_id), 0) + 1 FROM checks");
        if (!next || sqlite3_step(next.stmt) != SQLITE_ROW) return fail();
        updateId = next.integer(0);
    }
    const std::string insertSql = std::string("INSERT INTO checks (") + Columns +
                                  ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                                  "?,?,?,?,?,?,?,?)";
    Statement insertCheck(db_, insertSql.c_str());
    Statement insertLink(db_, "INSERT INTO links (check_id, ordinal, url, href, anchor_text, rel, "
                              "snippet, has_keyword, followable) VALUES (?,?,?,?,?,?,?,?,?)");
    if (!insertCheck || !insertLink) return fail();
    const std::string domain = utf8(record.domain), target = utf8(record.target),
                      keyword = utf8(record.keyword);
    const std::int64_t checkedAt =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.checkedAt.time_since_epoch())
            .count();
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
            s.bind(++i, utf8(check.cells[0]));
        else
            s.bindNull(++i);
        if (check.cells.size() > 1)
            s.bind(++i, utf8(check.cells[1]));
        else
            s.bindNull(++i);
        const checks::FetchFacts& f = check.facts;
        s.bind(++i, withoutCredentials(f.requestedAddress));
        s.bind(++i, withoutCredentials(f.finalAddress));
        s.bind(++i, static_cast<std::int64_t>(f.status));
        s.bind(++i, f.contentType);
        s.bind(++i, f.robotsTag);
        s.bind(++i, static_cast<std::int64_t>(f.bytesReceived));
        s.bind(++i, static_cast<std::int64_t>(f.duration.count()));
        s.bind(++i, static_cast<std::int64_t>(f.redirects));
        s.bind(++i, std::string_view(checks::fetchEndCode(f.end)));
        s.bind(++i, std::string_view(checks::noAnswerCode(f.noAnswer)));
        if (check.patternFound) {
            s.bind(++i, std::int64_t{*check.patternFound});
            s.bind(++i, std::int64_t{check.noCountOnEnginePage()});
        } else {
            s.bindNull(++i);
            s.bindNull(++i);
        }
        const bool withAudit = check.kind == checks::CheckKind::Backlink && record.audit;
        if (withAudit) {
            const checks::LinkAudit& a = *record.audit;
            s.bind(++i, std::string_view(checks::auditVerdictCode(a.verdict)));
            s.bind(++i, a.reason);
            s.bind(++i, a.charset);
            s.bind(++i, a.charsetSource);
            s.bind(++i, std::int64_t{a.noindex});
            s.bind(++i, std::int64_t{a.robotsNofollow});
            s.bind(++i, static_cast<std::int64_t>(a.outbound));
            s.bind(++i, static_cast<std::int64_t>(a.followableOutbound));
            s.bind(++i, static_cast<std::int64_t>(a.linksToUser));
            if (a.best >= 0) {
                const checks::LinkToUser& best = a.links[static_cast<std::size_t>(a.best)];
                s.bind(++i, best.anchorText);
                s.bind(++i, joined(best.rel));
                s.bind(++i, best.url);
            } else {
                for (int k = 0; k < 3; ++k)
                    s.bindNull(++i);
            }
        }
        if (sqlite3_step(s.stmt) != SQLITE_DONE) return fail();
        if (!withAudit) continue;
        const std::int64_t checkId = sqlite3_last_insert_rowid(db_);
        std::int64_t ordinal = 0;
        for (const checks::LinkToUser& link : record.audit->links) {
            Statement& l = insertLink;
            sqlite3_reset(l.stmt);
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
    if (!exec(db_, "COMMIT")) return fail();
    return true;
}

std::vector<StoredUpdate> CheckStore::updates(const std::string& where,
                                              const std::vector<std::string>& values) const {
    std::vector<StoredUpdate> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    const std::string sql = std::string("SELECT ") + Columns + ", id FROM checks WHERE " + where +
                            " ORDER BY checked_at, update_id, id";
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

std::optional<StoredUpdate> CheckStore::latest(std::string_view domain,
                                               std::string_view target) const {
    auto found = updates("update_id = (SELECT update_id FROM checks WHERE domain = ?1 AND "
                         "target = ?2 ORDER BY checked_at DESC, update_id DESC LIMIT 1)",
                         {std::string(domain), std::string(target)});
    if (found.empty()) return std::nullopt;
    return std::move(found.back());
}

std::vector<StoredUpdate> CheckStore::history(std::string_view domain,
                                              std::optional<std::string_view> target) const {
    if (target)
        return updates("domain = ?1 AND target = ?2", {std::string(domain), std::string(*target)});
    return updates("domain = ?1", {std::string(domain)});
}

std::vector<HistoryPoint> CheckStore::historyPoints(std::string_view domain,
                                                    std::string_view target, int count) const {
    std::vector<HistoryPoint> newestFirst;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr || count == 0) return newestFirst;
    // Six check rows an update, newest first along the partner's index.
    Statement s(db_, "SELECT update_id, kind, ran, cell, no_count, audit, anchor_text, noindex, "
                     "checked_at, outbound FROM checks WHERE domain = ?1 AND target = ?2 ORDER BY "
                     "checked_at DESC, update_id DESC LIMIT ?3");
    if (!s) return newestFirst;
    s.bind(1, domain);
    s.bind(2, target);
    s.bind(3, count < 0 ? std::int64_t{-1}
                        : std::int64_t{count} * static_cast<std::int64_t>(checks::CheckKinds));
    std::int64_t current = -1;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        if (s.integer(0) != current) {
            if (count >= 0 && static_cast<int>(newestFirst.size()) == count) break;
            current = s.integer(0);
            newestFirst.emplace_back().check.checkedAtMs = s.integer(8);
        }
        HistoryPoint& point = newestFirst.back();
        const std::string kind = s.text(1);
        if (kind == "backlink") {
            point.check.audit = s.text(5);
            point.check.anchorText = s.text(6);
            point.check.noindex = s.integer(7) != 0;
            point.linkCell = s.text(3);
            if (!s.isNull(9) && !s.isNull(5)) point.outbound = static_cast<int>(s.integer(9));
            continue;
        }
        constexpr const char* engines[] = {"baidu", "google", "soso", "yahoo"};
        for (std::size_t i = 0; i < 4; ++i)
            if (kind == engines[i] && s.integer(2) != 0 && s.integer(4) == 0 && !s.isNull(3))
                point.check.counts[i] = text::textToInteger(s.text(3));
    }
    return {std::make_move_iterator(newestFirst.rbegin()),
            std::make_move_iterator(newestFirst.rend())};
}

checks::PartnerCheck partnerCheckOf(const StoredUpdate& update) {
    checks::PartnerCheck check;
    check.checkedAtMs = update.checkedAtMs;
    if (update.audit) {
        check.audit = update.audit->verdict;
        check.anchorText = update.audit->anchorText;
        check.noindex = update.audit->noindex;
    }
    constexpr const char* engines[] = {"baidu", "google", "soso", "yahoo"};
    for (std::size_t i = 0; i < 4; ++i) {
        const StoredCheck* c = update.check(engines[i]);
        if (c && c->ran && !c->noCountOnEnginePage && !c->cells.empty())
            check.counts[i] = text::textToInteger(c->cells.front());
    }
    return check;
}

std::vector<checks::Change> latestChanges(const CheckStore& store, std::string_view domain,
                                          std::string_view target, std::int64_t sinceMs) {
    const auto lastTwo = store.historyPoints(domain, target, 2);
    if (lastTwo.size() < 2 || lastTwo[1].check.checkedAtMs < sinceMs) return {};
    return checks::changesBetween(lastTwo[0].check, lastTwo[1].check);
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
