// The check store's layout: its schema, the migrations that bring an older
// store up to date, and the set-up of a connection that tells a store of
// this program from any other file.
#include "history/check_store.h"
#include "history/check_store_sql.h"

#include "text/codec.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <optional>

namespace lm::history::detail {

namespace {

// One row per check per row update. The partner's identity and its run are
// in every row, so that the index on (domain, target, keyword, run_id)
// answers the history of a partner and its latest update without a join.
// update_id ties the six checks of one row update together; run_id, a row of
// runs, the row updates of one update run. The audit columns are filled on
// the backlink check's row only; links holds every link to the user an audit
// found. count is an engine's count as a number, NULL when unknown.
//
// outbox keeps each digest a mail or webhook channel is to send, as the
// bytes the run composed, until it arrives (state 'delivered'), with the
// reason of its last failed attempt; it is sent in id order, the order it
// was added. day_updates holds the end of every complete update of all rows,
// which the daily schedule asks for.
#define LM_OUTBOX_TABLES                                                                           \
    "CREATE TABLE outbox (id INTEGER PRIMARY KEY, channel TEXT NOT NULL, run_id INTEGER NOT "      \
    "NULL, created_at INTEGER NOT NULL, message BLOB NOT NULL, state TEXT NOT NULL, last_reason "  \
    "TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0, delivered_at INTEGER);"        \
    "CREATE INDEX outbox_by_channel ON outbox(channel, state, id);"                                \
    "CREATE TABLE day_updates (id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL, ended_at INTEGER " \
    "NOT NULL);"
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
)sql" LM_OUTBOX_TABLES;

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
    // Version 2 had no outbox and no record of the day's update; a reader
    // reads none of either.
    {2, LM_OUTBOX_TABLES, ""},
};
#undef LM_COUNT_OF_V1_ROW
#undef LM_OUTBOX_TABLES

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
    const std::string probe = "SELECT " + allColumns(true) + " FROM checks LIMIT 0";
    const std::string links = "SELECT " + columnList(LinkColumnNames) + " FROM links LIMIT 0";
    for (const char* sql :
         {probe.c_str(), links.c_str(), "SELECT id, started_at FROM runs LIMIT 0"}) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_NOTADB : rc;
    }
    return SQLITE_OK;
}

} // namespace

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
        // Readers read an older layout through the views of each step that
        // a writer would apply to it.
        for (const Migration& step : Migrations)
            if (step.from >= std::max(version, 1) && !exec(db, step.readAs)) return SQLITE_NOTADB;
    }
    if (writable) {
        // What the outboxes and the schedule read and write.
        for (const char* sql :
             {"SELECT id, channel, run_id, created_at, message, state, last_reason, attempts, "
              "delivered_at FROM outbox LIMIT 0",
              "SELECT id, run_id, ended_at FROM day_updates LIMIT 0"}) {
            sqlite3_stmt* stmt = nullptr;
            rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            sqlite3_finalize(stmt);
            if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_NOTADB : rc;
        }
    }
    return probeColumns(db);
}

// The store's own check of every page (PRAGMA quick_check), linear in the
// file: a store of ten years of 100 partners (430 MB) takes about a second
// once the system has it cached, but many seconds read cold from a slow
// disk. The check stops after `limit`, so that no start waits longer; what
// it could not check counts as sound (a write that meets damage there still
// moves the store aside).
int quickCheck(sqlite3* db, std::chrono::seconds limit, const std::atomic<bool>* stop) {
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

std::string allColumns(bool withId) {
    std::string list;
    for (std::size_t i = 0; i < (withId ? ColumnNames.size() : WrittenColumns); ++i) {
        if (i > 0) list += ", ";
        list += ColumnNames[i];
    }
    return list;
}

} // namespace lm::history::detail
