// The recorder's side of the check store: one transaction per row update,
// its six checks and the links its audit found.
#include "history/check_store.h"
#include "history/check_store_sql.h"

#include "net/url.h"
#include "text/codec.h"

#include <sqlite3.h>

#include <chrono>

namespace lm::history {

using detail::Col;
using detail::exec;
using detail::LinkCol;
using detail::Statement;

namespace {

// Joins with single spaces, so {"nofollow", "ugc"} gives "nofollow ugc" and an empty vector gives
// an empty string; the rel tokens of a link are stored in this form.
std::string joined(const std::vector<std::string>& words) {
    std::string result;
    for (const std::string& word : words) {
        if (!result.empty()) result += ' ';
        result += word;
    }
    return result;
}

// "?,?,?": `n` parameters.
std::string parameters(std::size_t n) {
    // For example, parameters(3) is "?,?,?" and parameters(0) is empty.
    std::string list;
    for (std::size_t i = 0; i < n; ++i)
        list += i == 0 ? "?" : ",?";
    return list;
}

// The parameter of `column` in the INSERTs below, which list every column
// in the order of Col and LinkCol.
constexpr int param(Col column) {
    // SQLite numbers parameters from 1 and Col from 0, so Col::UpdateId (0) is ?1 and Col::Count
    // (36) is ?37, the last of the WrittenColumns parameters.
    return detail::position(column) + 1;
}
constexpr int param(LinkCol column) {
    // Likewise LinkCol::CheckId is ?1 and LinkCol::Followable is ?9.
    return static_cast<int>(column) + 1;
}

// What a record runs, in the order of CheckStore::kept_.
enum KeptStatement : std::size_t { Begin, Commit, NextUpdate, NewRun, InsertCheck, InsertLink };

const std::string& keptSql(std::size_t which) {
    // Built once, on the first call. The checks INSERT gets WrittenColumns parameters, one for
    // each column before Id, so param(Col) lines up with its column list. The links INSERT gets
    // one parameter for each of the nine link columns. `which` must be below 6.
    static const std::array<std::string, 6> sql{
        "BEGIN IMMEDIATE",
        "COMMIT",
        "SELECT coalesce(max(update_id), 0) + 1 FROM checks",
        "INSERT INTO runs (started_at) VALUES (?1)",
        "INSERT INTO checks (" + detail::allColumns(false) + ") VALUES (" +
            parameters(detail::WrittenColumns) + ")",
        "INSERT INTO links (" + detail::columnList(detail::LinkColumnNames) + ") VALUES (" +
            parameters(detail::LinkColumnNames.size()) + ")"};
    return sql[which];
}

} // namespace

sqlite3_stmt* CheckStore::kept(std::size_t which) {
    // Each statement is prepared on its first use and then cached in kept_. A failed prepare
    // leaves nullptr in the cache, so the next call tries again, and the caller's Statement tests
    // false.
    sqlite3_stmt*& stmt = kept_[which];
    if (stmt == nullptr &&
        sqlite3_prepare_v3(db_, keptSql(which).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    return stmt;
}

bool CheckStore::insert(const checks::RowRecord& record, std::string& error) {
    const auto fail = [&] {
        // ROLLBACK undoes everything since BEGIN IMMEDIATE, including a runs row inserted for this
        // record, so a failed record leaves no partial rows behind.
        error = sqlite3_errmsg(db_);
        // The failure's own code, not the rollback's, tells whether the file is damaged.
        failedCode_ = sqlite3_extended_errcode(db_);
        exec(db_, "ROLLBACK");
        return false;
    };
    // Runs a kept statement that returns no row.
    const auto run = [&](std::size_t which) {
        // Wrapping a kept statement makes it not owned, so at scope end it is reset and its
        // bindings cleared rather than finalized.
        Statement s(kept(which));
        return s && sqlite3_step(s.stmt) == SQLITE_DONE;
    };
    // BEGIN IMMEDIATE takes the write lock before the max(update_id) read, so no other writer can
    // insert between that read and the inserts that use it.
    if (!run(Begin)) return fail();
    std::int64_t updateId = 1;
    {
        // The next id is the largest stored update_id plus one, or 1 on an empty table: a stored
        // maximum of 41 gives 42. The block resets the statement before the inserts begin.
        Statement next(kept(NextUpdate));
        if (!next || sqlite3_step(next.stmt) != SQLITE_ROW) return fail();
        updateId = next.integer(0);
    }
    // Milliseconds since the clock's epoch. The same value becomes the run's started_at and each
    // check's checked_at.
    const std::int64_t checkedAt =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.checkedAt.time_since_epoch())
            .count();
    // The first row update of a run starts the run in the store.
    const auto knownRun = record.run == 0 ? runIds_.end() : runIds_.find(record.run);
    std::int64_t runId = 0;
    // A record whose run is 0 is never looked up and never remembered, so each such record starts
    // a run of its own in the store.
    if (knownRun != runIds_.end()) {
        runId = knownRun->second;
    } else {
        Statement newRun(kept(NewRun));
        if (!newRun) return fail();
        newRun.bind(1, checkedAt);
        if (sqlite3_step(newRun.stmt) != SQLITE_DONE) return fail();
        // The store's id for the run is the rowid of the runs row just inserted.
        runId = sqlite3_last_insert_rowid(db_);
    }
    // Both inserts are taken before the loop. Their wrappers reset them at scope end, on the early
    // returns through fail as well.
    Statement insertCheck(kept(InsertCheck));
    Statement insertLink(kept(InsertLink));
    if (!insertCheck || !insertLink) return fail();
    // The three keys are converted once and shared by every check of the row.
    const std::string domain = text::toUtf8UnlessAscii(record.domain),
                      target = text::toUtf8UnlessAscii(record.target),
                      keyword = text::toUtf8UnlessAscii(record.keyword);
    for (const checks::CheckRecord& check : record.checks) {
        // A check that did not run gets no row, so Ran is 1 in every row written here.
        if (!check.ran) continue;
        Statement& s = insertCheck;
        // The same prepared insert serves every check of the record. It must be reset after its
        // last step before it can run again, and cleared so that no value carries over from the
        // previous check.
        sqlite3_reset(s.stmt);
        sqlite3_clear_bindings(s.stmt);
        const auto bind = [&s](Col column, std::int64_t value) { s.bind(param(column), value); };
        const auto bindText = [&s](Col column, std::string_view text) {
            s.bind(param(column), text);
        };
        bind(Col::UpdateId, updateId);
        bindText(Col::Domain, domain);
        bindText(Col::Target, target);
        bindText(Col::Keyword, keyword);
        bind(Col::Row, static_cast<std::int64_t>(record.row));
        bind(Col::CheckedAt, checkedAt);
        bindText(Col::Kind, checks::checkKindCode(check.kind));
        bind(Col::Ran, std::int64_t{check.ran});
        bind(Col::Answered, std::int64_t{check.answered});
        // Unbound columns stay NULL: the bindings were cleared.
        if (!check.cells.empty()) bindText(Col::Cell, text::toUtf8UnlessAscii(check.cells[0]));
        if (check.cells.size() > 1) bindText(Col::Cell2, text::toUtf8UnlessAscii(check.cells[1]));
        const net::FetchFacts& f = check.facts;
        // The store is a file anyone with the table may read: no passwords.
        bindText(Col::RequestedUrl, net::withoutCredentials(f.requestedAddress));
        bindText(Col::FinalUrl, net::withoutCredentials(f.finalAddress));
        bind(Col::HttpStatus, static_cast<std::int64_t>(f.status));
        bindText(Col::ContentType, f.contentType);
        bindText(Col::RobotsTag, f.robotsTag);
        bind(Col::BytesReceived, static_cast<std::int64_t>(f.bytesReceived));
        bind(Col::DurationMs, static_cast<std::int64_t>(f.duration.count()));
        bind(Col::Redirects, static_cast<std::int64_t>(f.redirects));
        bindText(Col::FetchEnd, net::fetchEndCode(f.end));
        bindText(Col::NoAnswer, net::noAnswerCode(f.noAnswer));
        // PatternFound and NoCount are bound only when the pattern was looked for; otherwise both
        // stay NULL.
        if (check.patternFound) {
            bind(Col::PatternFound, std::int64_t{*check.patternFound});
            bind(Col::NoCount, std::int64_t{check.noCountOnEnginePage()});
        }
        // Audit columns and link rows are written only for the Backlink check of a record that has
        // an audit result; every other check leaves those columns NULL.
        const bool withAudit = check.kind == checks::CheckKind::Backlink && record.auditResult();
        if (withAudit) {
            const page::LinkAudit& a = *record.auditResult();
            bindText(Col::Audit, page::auditVerdictCode(a.verdict));
            bindText(Col::AuditReason, a.reason);
            bindText(Col::Charset, a.charset);
            bindText(Col::CharsetSource, a.charsetSource);
            bind(Col::Noindex, std::int64_t{a.noindex});
            bind(Col::RobotsNofollow, std::int64_t{a.robotsNofollow});
            bind(Col::Outbound, static_cast<std::int64_t>(a.outbound));
            bind(Col::Followable, static_cast<std::int64_t>(a.followableOutbound));
            bind(Col::LinksToUser, static_cast<std::int64_t>(a.linksToUser));
            // A negative best means no link was chosen, and AnchorText, Rel and LinkUrl then stay
            // NULL. Otherwise best indexes a.links.
            if (a.best >= 0) {
                const page::LinkToUser& best = a.links[static_cast<std::size_t>(a.best)];
                bindText(Col::AnchorText, best.anchorText);
                bindText(Col::Rel, joined(best.rel));
                bindText(Col::LinkUrl, best.url);
            }
        }
        bind(Col::RunId, runId);
        if (const auto count = check.knownCount()) bind(Col::Count, *count);
        if (sqlite3_step(s.stmt) != SQLITE_DONE) return fail();
        if (!withAudit) continue;
        // Read straight after the check's insert and before any link insert replaces the last
        // rowid.
        const std::int64_t checkId = sqlite3_last_insert_rowid(db_);
        // Ordinals count from 0 in the audit's link order, which keeps the order of the stored
        // links.
        std::int64_t ordinal = 0;
        for (const page::LinkToUser& link : record.auditResult()->links) {
            Statement& l = insertLink;
            sqlite3_reset(l.stmt);
            sqlite3_clear_bindings(l.stmt);
            l.bind(param(LinkCol::CheckId), checkId);
            l.bind(param(LinkCol::Ordinal), ordinal++);
            l.bind(param(LinkCol::Url), link.url);
            l.bind(param(LinkCol::Href), link.href);
            l.bind(param(LinkCol::AnchorText), link.anchorText);
            l.bind(param(LinkCol::Rel), joined(link.rel));
            l.bind(param(LinkCol::Snippet), link.snippet);
            l.bind(param(LinkCol::HasKeyword), std::int64_t{link.hasKeyword});
            l.bind(param(LinkCol::Followable), std::int64_t{link.followable});
            if (sqlite3_step(l.stmt) != SQLITE_DONE) return fail();
        }
    }
    // Ends both inserts' use ahead of COMMIT, rather than when their scope ends after it.
    insertCheck.reset();
    insertLink.reset();
    if (!run(Commit)) return fail();
    // A run is remembered only after its commit, so a rolled-back runs row is never reused;
    // emplace leaves an existing entry unchanged.
    if (record.run != 0) runIds_.emplace(record.run, runId);
    return true;
}

} // namespace lm::history
