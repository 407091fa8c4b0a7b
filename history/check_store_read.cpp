// The readers' side of the check store: a partner's updates, its history
// and the changes of its latest update, with the stored codes decoded once.
#include "history/check_store.h"
#include "history/check_store_sql.h"

#include <sqlite3.h>

namespace lm::history {

using detail::Col;
using detail::LinkCol;
using detail::LinkColumnNames;
using detail::Statement;

namespace {

// A full row of the checks table (every column in the order of Col), read
// by column.
struct FullRow {
    // Turns a Col into its position through detail::position; it fits only rows selected with
    // allColumns(true).
    const Statement& s;
    std::string text(Col c) const { return s.text(detail::position(c)); }
    std::int64_t integer(Col c) const { return s.integer(detail::position(c)); }
    bool flag(Col c) const { return integer(c) != 0; }
    bool isNull(Col c) const { return s.isNull(detail::position(c)); }
};

// What the changes and the chart need of a check row, in the order selected.
constexpr std::array<Col, 11> PartnerColumns{
    Col::UpdateId, Col::RunId,      Col::Kind,    Col::Ran,       Col::Cell,    Col::Count,
    Col::Audit,    Col::AnchorText, Col::Noindex, Col::CheckedAt, Col::Outbound};

// A row of PartnerRowsNewestFirst, read by column.
struct PartnerRow {
    const Statement& s;
    // Finds a column's index in PartnerColumns by a linear search; the throw marks a column the
    // query does not select.
    static constexpr int at(Col c) {
        for (std::size_t i = 0; i < PartnerColumns.size(); ++i)
            if (PartnerColumns[i] == c) return static_cast<int>(i);
        throw "a column the partner rows do not select";
    }
    template <Col C> std::string text() const { return s.text(at(C)); }
    template <Col C> std::int64_t integer() const {
        // Because i is constexpr, the search runs at compile time, so asking integer or isNull for
        // a column missing from PartnerColumns stops the build instead of throwing.
        constexpr int i = at(C);
        return s.integer(i);
    }
    template <Col C> bool isNull() const {
        constexpr int i = at(C);
        return s.isNull(i);
    }
};

// The check rows of one partner, newest first along its index.
const std::string& partnerRowsNewestFirst() {
    // Built once on the first call. Its select list is PartnerColumns, so PartnerRow's indices
    // match it; rows come newest run first and, within a run, newest update first.
    static const std::string sql =
        "SELECT " + detail::columnList(PartnerColumns) +
        " FROM checks WHERE domain = ?1 AND target = ?2 AND keyword = ?3 "
        "ORDER BY run_id DESC, update_id DESC";
    return sql;
}

// The kind of a stored check.
text::Coded<checks::CheckKind> kindOf(std::string code) {
    return text::Coded<checks::CheckKind>::read(std::move(code));
}

} // namespace

// Returns the first check of that kind in the update, or nullptr when the update has none.
const StoredCheck* StoredUpdate::check(checks::CheckKind kind) const {
    for (const StoredCheck& c : checks)
        if (c.kind == kind) return &c;
    return nullptr;
}

// Caches the prepared statement in partnerRows_ so each partner of a summary reuses it; when
// preparing fails, the pointer stays null, the callers return nothing, and the next call tries
// again. Callers hold mutex_ while using it.
sqlite3_stmt* CheckStore::partnerRows() const {
    // A run's summary asks this of every partner: prepared once.
    if (partnerRows_ == nullptr &&
        sqlite3_prepare_v3(db_, partnerRowsNewestFirst().c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                           &partnerRows_, nullptr) != SQLITE_OK)
        partnerRows_ = nullptr;
    return partnerRows_;
}

// The where text is placed into the SQL as is, and values are bound to ?1, ?2 … in order. Sorting
// by run, update and id keeps the rows of one update adjacent, so each change of update_id starts
// a new StoredUpdate: rows with update ids 7, 7, 9 give two updates of two checks and one check.
std::vector<StoredUpdate> CheckStore::updates(const std::string& where,
                                              const std::vector<std::string>& values) const {
    std::vector<StoredUpdate> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    const std::string sql = "SELECT " + detail::allColumns(true) + " FROM checks WHERE " + where +
                            " ORDER BY run_id, update_id, id";
    Statement s(db_, sql.c_str());
    if (!s) return result;
    for (std::size_t k = 0; k < values.size(); ++k)
        s.bind(static_cast<int>(k + 1), values[k]);
    const FullRow row{s};
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        const std::int64_t updateId = row.integer(Col::UpdateId);
        if (result.empty() || result.back().id != updateId) {
            StoredUpdate update;
            update.id = updateId;
            update.domain = row.text(Col::Domain);
            update.target = row.text(Col::Target);
            update.keyword = row.text(Col::Keyword);
            update.row = static_cast<int>(row.integer(Col::Row));
            update.checkedAtMs = row.integer(Col::CheckedAt);
            update.run = row.integer(Col::RunId);
            result.push_back(std::move(update));
        }
        StoredUpdate& update = result.back();
        StoredCheck c;
        c.kind = kindOf(row.text(Col::Kind));
        c.ran = row.flag(Col::Ran);
        c.answered = row.flag(Col::Answered);
        // cells gets the first cell, then the second, each only when it is not NULL, so it holds
        // zero to two entries.
        if (!row.isNull(Col::Cell)) c.cells.push_back(row.text(Col::Cell));
        if (!row.isNull(Col::Cell2)) c.cells.push_back(row.text(Col::Cell2));
        c.requestedUrl = row.text(Col::RequestedUrl);
        c.finalUrl = row.text(Col::FinalUrl);
        c.httpStatus = static_cast<long>(row.integer(Col::HttpStatus));
        c.contentType = row.text(Col::ContentType);
        c.robotsTag = row.text(Col::RobotsTag);
        c.bytesReceived = row.integer(Col::BytesReceived);
        c.durationMs = row.integer(Col::DurationMs);
        c.redirects = static_cast<int>(row.integer(Col::Redirects));
        c.fetchEnd = text::Coded<net::FetchEnd>::read(row.text(Col::FetchEnd));
        c.noAnswer = text::Coded<net::NoAnswerReason>::read(row.text(Col::NoAnswer));
        // A NULL pattern_found leaves patternFound empty, which is not the same as false.
        if (!row.isNull(Col::PatternFound)) c.patternFound = row.flag(Col::PatternFound);
        c.noCountOnEnginePage = row.flag(Col::NoCount);
        if (!row.isNull(Col::Count)) c.count = row.integer(Col::Count);
        // Only the backlink check's row carries an audit, so this sets the update's audit once.
        if (!row.isNull(Col::Audit)) {
            StoredAudit a;
            a.verdict = StoredVerdict::read(row.text(Col::Audit));
            a.reason = row.text(Col::AuditReason);
            a.charset = row.text(Col::Charset);
            a.charsetSource = row.text(Col::CharsetSource);
            a.noindex = row.flag(Col::Noindex);
            a.robotsNofollow = row.flag(Col::RobotsNofollow);
            a.outbound = static_cast<int>(row.integer(Col::Outbound));
            a.followable = static_cast<int>(row.integer(Col::Followable));
            a.linksToUser = static_cast<int>(row.integer(Col::LinksToUser));
            a.anchorText = row.text(Col::AnchorText);
            a.rel = row.text(Col::Rel);
            a.linkUrl = row.text(Col::LinkUrl);
            update.audit = std::move(a);
        }
        update.checks.push_back(std::move(c));
    }
    return result;
}

std::optional<StoredUpdate> CheckStore::latest(std::string_view domain, std::string_view target,
                                               std::string_view keyword) const {
    // The subquery picks the update id of the partner's newest run and, within that run, its
    // newest update; updates then returns that one update with all its checks. A partner with no
    // rows gives nullopt.
    auto found = updates("update_id = (SELECT update_id FROM checks WHERE domain = ?1 AND "
                         "target = ?2 AND keyword = ?3 ORDER BY run_id DESC, update_id DESC "
                         "LIMIT 1)",
                         {std::string(domain), std::string(target), std::string(keyword)});
    if (found.empty()) return std::nullopt;
    return std::move(found.back());
}

// Without a target, the history covers every target of the domain, in run and update order.
std::vector<StoredUpdate> CheckStore::history(std::string_view domain,
                                              std::optional<std::string_view> target) const {
    if (target)
        return updates("domain = ?1 AND target = ?2", {std::string(domain), std::string(*target)});
    return updates("domain = ?1", {std::string(domain)});
}

namespace {

// The verdict of a check row's audit; none on a row without one.
std::optional<StoredVerdict> auditOf(const PartnerRow& row) {
    if (row.isNull<Col::Audit>()) return std::nullopt;
    return StoredVerdict::read(row.text<Col::Audit>());
}

// Adds a check row (of partnerRowsNewestFirst) to the point of its update.
void addCheckRow(const PartnerRow& row, HistoryPoint& point) {
    // A backlink row gives the audit, anchor text, noindex and link cell; outbound is taken only
    // when the row has an audit and the column is not NULL. Any other kind adds a count only when
    // the kind maps to an engine, the check ran, and the count is known.
    const auto kind = kindOf(row.text<Col::Kind>());
    if (kind == checks::CheckKind::Backlink) {
        point.check.audit = auditOf(row);
        point.check.anchorText = row.text<Col::AnchorText>();
        point.check.noindex = row.integer<Col::Noindex>() != 0;
        point.linkCell = row.text<Col::Cell>();
        if (!row.isNull<Col::Outbound>() && point.check.audit)
            point.outbound = static_cast<int>(row.integer<Col::Outbound>());
        return;
    }
    const auto engine = kind.known() ? checks::engineOfCheck(*kind.known()) : std::nullopt;
    if (engine && row.integer<Col::Ran>() != 0 && !row.isNull<Col::Count>())
        point.check.counts[*engine] = row.integer<Col::Count>();
}

} // namespace

// count limits how many updates are returned: a negative count means all, and zero returns
// nothing. Rows are read newest first and then reversed, so the result runs oldest first. With
// updates 5, 4, 3 and count 2, reading stops at the first row of update 3 and the result is [4,
// 5].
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
    const PartnerRow row{s};
    // -1 before the first row, so the first row always starts a point.
    std::int64_t current = -1;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        if (row.integer<Col::UpdateId>() != current) {
            // The limit is tested only where a new update begins, so the last point kept has all
            // of its rows.
            if (count >= 0 && static_cast<int>(newestFirst.size()) == count) break;
            current = row.integer<Col::UpdateId>();
            HistoryPoint& point = newestFirst.emplace_back();
            point.check.checkedAtMs = row.integer<Col::CheckedAt>();
            point.run = row.integer<Col::RunId>();
        }
        addCheckRow(row, newestFirst.back());
    }
    return {std::make_move_iterator(newestFirst.rbegin()),
            std::make_move_iterator(newestFirst.rend())};
}

// Returns nothing when the partner's newest run is not later than sinceRun, or when the partner
// has no update in an earlier run.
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
    const PartnerRow row{s};
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        const std::int64_t update = row.integer<Col::UpdateId>(), run = row.integer<Col::RunId>();
        if (latestUpdate < 0) {
            if (run <= sinceRun) return {};
            latestUpdate = update;
            latestRun = run;
        }
        if (update == latestUpdate) {
            addCheckRow(row, latest);
            continue;
        }
        // Rows of the latest run are never compared with each other.
        if (run == latestRun) continue;
        if (previousUpdate < 0) previousUpdate = update;
        if (update == previousUpdate) {
            addCheckRow(row, previous);
            continue;
        }
        // Reached only at the first row of a third update, when previous is complete; when
        // previous read the page, no older reading is needed.
        if (history::readThePage(previous.check.audit)) break;
        if (!history::readThePage(auditOf(row))) continue;
        readingUpdate = update;
        // Only the row whose audit read the page goes into reading, since the loop ends right
        // after it.
        addCheckRow(row, reading);
        break;
    }
    if (previousUpdate < 0) return {};
    // The last reading is previous when it read the page, otherwise the older update found above,
    // otherwise none.
    const history::PartnerCheck* lastReading = history::readThePage(previous.check.audit)
                                                   ? &previous.check
                                               : readingUpdate >= 0 ? &reading.check
                                                                    : nullptr;
    return history::changesOfLatest(&previous.check, lastReading, latest.check);
}

std::vector<std::string> CheckStore::domains() const {
    std::vector<std::string> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    Statement s(db_, "SELECT DISTINCT domain FROM checks ORDER BY domain");
    while (s && sqlite3_step(s.stmt) == SQLITE_ROW)
        result.push_back(s.text(0));
    return result;
}

// Gives 0 when there are no runs or no connection.
std::int64_t CheckStore::lastRun() const {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return 0;
    Statement s(db_, "SELECT coalesce(max(id), 0) FROM runs");
    return s && sqlite3_step(s.stmt) == SQLITE_ROW ? s.integer(0) : 0;
}

// Returns the links of the update's backlink check in ordinal order; the backlink kind's code is
// built into the SQL text, which is made once.
std::vector<StoredLink> CheckStore::links(std::int64_t updateId) const {
    std::vector<StoredLink> result;
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return result;
    // The links of the update's backlink check, whose row alone has an audit.
    static const std::string sql =
        "SELECT " + detail::columnList(LinkColumnNames) +
        " FROM links WHERE check_id = (SELECT id FROM checks WHERE update_id = ?1 AND kind = '" +
        checks::checkKindCode(checks::CheckKind::Backlink) + "') ORDER BY ordinal";
    Statement s(db_, sql.c_str());
    if (!s) return result;
    s.bind(1, updateId);
    // The LinkCol values are used as column positions, which relies on their order matching
    // LinkColumnNames in the select list.
    const auto at = [](LinkCol c) { return static_cast<int>(c); };
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        result.push_back({s.text(at(LinkCol::Url)), s.text(at(LinkCol::Href)),
                          s.text(at(LinkCol::AnchorText)), s.text(at(LinkCol::Rel)),
                          s.text(at(LinkCol::Snippet)), s.integer(at(LinkCol::HasKeyword)) != 0,
                          s.integer(at(LinkCol::Followable)) != 0});
    return result;
}

} // namespace lm::history
