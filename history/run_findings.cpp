/*
 * Turns a finished run and the check store's history into findings for each partner, and into
 * marks for the table's cells. runFindings groups the run's rows by partner, keyed by domain,
 * target and keyword. readFacts gathers the partner's stored update if it is newer than
 * `sinceRun`. judgePartner turns those facts into findings, and RunFindings::lines regroups the
 * findings by kind. cellMark reads a single stored update for a single cell. The rowName helpers
 * build the labels that name rows in the table's own text.
 */
#include "history/run_findings.h"

#include "checks/check_recorder.h"
#include "checks/check_texts.h"
#include "checks/engine_hosts.h"
#include "history/table_changes.h"
#include "page/link_audit.h"
#include "table/partner_import.h"
#include "text/codec.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace lm::history {
namespace {

PageState pageStateOfVerdict(std::optional<page::AuditVerdict> verdict) {
    // No verdict gives Unknown. Every verdict that names a link outcome, whether linked or not,
    // means the page was read.
    if (!verdict) return PageState::Unknown;
    switch (*verdict) {
    case page::AuditVerdict::Blocked:
        return PageState::Blocked;
    case page::AuditVerdict::NotHtml:
        return PageState::NotHtml;
    case page::AuditVerdict::NotFetched:
        return PageState::NotFetched;
    case page::AuditVerdict::Linked:
    case page::AuditVerdict::LinkedOtherText:
    case page::AuditVerdict::LinkedNotFollowable:
    case page::AuditVerdict::NotLinked:
        return PageState::Read;
    }
    return PageState::Unknown;
}

const StoredCheck* backlinkCheck(const StoredUpdate& update) {
    return update.check(checks::CheckKind::Backlink);
}

// The engine check behind result column `column` (6 to 10).
const StoredCheck* engineCheck(const StoredUpdate& update, int column) {
    // Returns nullptr when the column maps to no check kind.
    const auto kind = checks::checkKindOfColumn(column);
    return kind ? update.check(*kind) : nullptr;
}

bool countNotShown(const StoredUpdate& update) {
    // True when any engine check ran, was answered, and found no count on the engine's page.
    for (const checks::CheckKindInfo& kind : checks::CheckKindTable) {
        if (!checks::engineOfCheck(kind.value)) continue;
        const StoredCheck* check = update.check(kind.value);
        if (check && check->ran && check->answered && check->noCountOnEnginePage) return true;
    }
    return false;
}

// The state of the partner page in `update`: no answer when the backlink
// check ran without one, else the audit's verdict.
PageState pageState(const StoredUpdate& update) {
    const StoredCheck* check = backlinkCheck(update);
    // A backlink check that ran without an answer wins over any audit verdict.
    if (check != nullptr && check->ran && !check->answered) return PageState::NotFetched;
    if (!update.audit) return PageState::Unknown;
    return pageStateOfVerdict(update.audit->verdict.known());
}

// The state of the partner's latest update of a run before `run` that heard
// from the site. The history is read newest first in small steps: usually
// the update of the run before decides.
std::optional<PageState> earlierPageState(const CheckStore& store, const RowPartner& partner,
                                          std::int64_t run, int rowsOfPartner) {
    // The first pass asks for rowsOfPartner + 2 points; with one row that is 3. If that many come
    // back and none of them decides, a second pass asks with count -1. After that pass the loop
    // always returns, as it also does when fewer points came back than were asked for.
    for (int count = rowsOfPartner + 2;; count = -1) {
        const auto points =
            store.historyPoints(partner.domain, partner.target, partner.keyword, count);
        for (auto point = points.rbegin(); point != points.rend(); ++point) {
            // Points of this run or a later one are skipped. Unknown and NotFetched say nothing
            // about the page, so the first Read, Blocked or NotHtml state decides.
            if (point->run >= run) continue;
            const PageState state =
                point->check.audit ? pageStateOfVerdict(point->check.audit->known())
                                   : PageState::Unknown;
            if (state != PageState::Unknown && state != PageState::NotFetched) return state;
        }
        if (count < 0 || static_cast<int>(points.size()) < count) return std::nullopt;
    }
}

PartnerFacts readFacts(const table::LinkTable& table, const CheckStore& store, int row,
                       const RowPartner& partner, int rowsOfPartner, std::int64_t sinceRun) {
    PartnerFacts facts;
    const auto latest = store.latest(partner.domain, partner.target, partner.keyword);
    // Returns default facts (updated false) unless the latest stored update belongs to a run after
    // sinceRun. With sinceRun 7, a latest run of 7 counts as not updated.
    if (!latest || latest->run <= sinceRun) return facts;
    facts.updated = true;
    facts.changes = store.latestChanges(partner.domain, partner.target, partner.keyword, sinceRun);
    facts.page = pageState(*latest);
    // An earlier state is looked up only here, because judgePartner compares it only for Blocked
    // and NotHtml.
    if (facts.page == PageState::Blocked || facts.page == PageState::NotHtml)
        facts.earlierPage = earlierPageState(store, partner, latest->run, rowsOfPartner);
    facts.linkCell = linkCellOf(table.cellText(row, table::col::Backlink));
    if (latest->audit) {
        // auditHasLink is set by any verdict that has a link, while auditLinked needs exactly
        // Linked. A missing verdict leaves both false.
        const auto& verdict = latest->audit->verdict.known();
        facts.auditHasLink = verdict && page::verdictHasLink(*verdict);
        facts.auditLinked = verdict == page::AuditVerdict::Linked;
    }
    facts.countNotShown = countNotShown(*latest);
    // The HTTP status and content type come only from an answered backlink check; otherwise they
    // keep their defaults.
    if (const StoredCheck* check = backlinkCheck(*latest); check && check->answered) {
        facts.httpStatus = check->httpStatus;
        facts.contentType = check->contentType;
    }
    return facts;
}

bool hasChange(const std::vector<Change>& changes, ChangeKind kind) {
    return std::any_of(changes.begin(), changes.end(),
                       [kind](const Change& change) { return change.kind == kind; });
}

} // namespace

std::string rowName(std::string_view headingUtf8, int row) {
    const std::string position = std::to_string(row);
    // An empty heading gives a label with the row number alone. Otherwise the heading is used,
    // with the number added in brackets only when the two differ: heading "12" on row 12 adds
    // nothing, while heading "A3" on row 5 adds the 5.
    if (headingUtf8.empty()) return "第 " + position + " 行";
    std::string name = "序列 " + std::string(headingUtf8);
    if (headingUtf8 != position) name += "（第 " + position + " 行）";
    return name;
}

std::string rowNames(const table::LinkTable& table, const std::vector<int>& rows) {
    std::string names;
    // Names are separated by "、". An empty row list gives an empty string.
    for (const int row : rows)
        names += (names.empty() ? "" : "、") +
                 rowName(text::toUtf8(table.cellText(row, table::col::Heading)), row);
    return names;
}

std::string headingsText(const table::LinkTable& table, const std::vector<int>& rows) {
    std::string text;
    // Headings are joined by single spaces. An empty heading still adds its space, so the headings
    // "a", "" and "b" give "a  b".
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += (i == 0 ? "" : " ") + text::toUtf8(table.cellText(rows[i], table::col::Heading));
    return text;
}

LinkCell linkCellOf(std::string_view gbk) {
    const checks::CheckTexts& t = checks::checkTexts();
    // The cell's GBK bytes are compared with the configured texts; any other text is Other.
    if (gbk == t.linkNormal) return LinkCell::Normal;
    if (gbk == t.noLink) return LinkCell::NoLink;
    if (gbk == t.linkSuspicious) return LinkCell::Suspicious;
    return LinkCell::Other;
}

std::vector<Finding> judgePartner(const PartnerFacts& facts) {
    std::vector<Finding> found;
    // LinkLost and NotFollowable come from the stored changes. NotAnswered comes from this run's
    // counts and is found even without a newer update; every later finding needs one.
    if (facts.updated && hasChange(facts.changes, ChangeKind::LinkLost))
        found.push_back(Finding::LinkLost);
    if (facts.updated && hasChange(facts.changes, ChangeKind::NotFollowable))
        found.push_back(Finding::NotFollowable);
    if (facts.pagesNotAnswered > 0) found.push_back(Finding::NotAnswered);
    if (!facts.updated) return found;
    // A standing state is said when it begins, not again at every run.
    for (const auto& [state, finding] : {std::pair(PageState::Blocked, Finding::Blocked),
                                         std::pair(PageState::NotHtml, Finding::NotHtml)})
        if (facts.page == state && facts.earlierPage != state) found.push_back(finding);
    // The audit finds a link the cell denies: a NoLink cell with any link verdict, or a Suspicious
    // cell with a plain Linked verdict.
    if ((facts.linkCell == LinkCell::NoLink && facts.auditHasLink) ||
        (facts.linkCell == LinkCell::Suspicious && facts.auditLinked))
        found.push_back(Finding::AuditLinked);
    if (facts.countNotShown) found.push_back(Finding::CountNotShown);
    return found;
}

bool isNews(Finding finding) {
    // Every finding except AuditLinked and CountNotShown counts as news.
    return finding != Finding::AuditLinked && finding != Finding::CountNotShown;
}

bool PartnerFindings::has(Finding finding) const {
    return std::find(findings.begin(), findings.end(), finding) != findings.end();
}

bool RunFindings::alarming() const {
    return std::any_of(partners.begin(), partners.end(), [](const PartnerFindings& p) {
        return p.has(Finding::LinkLost) || p.has(Finding::NotFollowable);
    });
}

bool RunFindings::pageNotAnswered() const {
    return std::any_of(partners.begin(), partners.end(),
                       [](const PartnerFindings& p) { return p.pagesNotAnswered > 0; });
}

std::vector<RunFindings::Line> RunFindings::lines() const {
    std::vector<Line> lines;
    // Lines come in this fixed order, with one line for each finding at least one partner has. The
    // line lists those partners by their index in partners.
    for (const Finding finding :
         {Finding::LinkLost, Finding::NotFollowable, Finding::NotAnswered, Finding::Blocked,
          Finding::NotHtml, Finding::AuditLinked, Finding::CountNotShown}) {
        Line line{finding};
        for (std::size_t i = 0; i < partners.size(); ++i) {
            if (!partners[i].has(finding)) continue;
            line.partners.push_back(i);
            // Count is the number of partners with the finding, except for NotAnswered, which sums
            // pages: two partners with 3 and 1 unanswered pages give 4.
            line.count += finding == Finding::NotAnswered ? partners[i].pagesNotAnswered : 1;
        }
        if (!line.partners.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

RunFindings runFindings(const table::LinkTable& table, const CheckStore* store,
                        const checks::RunEnd& run, std::int64_t sinceRun) {
    using Key = std::tuple<std::string, std::string, std::string>;
    // The partners of the run in the order their first rows came.
    struct Partner {
        int row = 0; // its first row in the run
        std::vector<const checks::RunEnd::Row*> runRows;
    };
    std::vector<Key> order;
    std::map<Key, Partner> partners;
    for (const checks::RunEnd::Row& updated : run.rows) {
        // A row deleted since the run has no index below 1 and is skipped.
        const int row = table.rowIndex(updated.row);
        if (row < 1) continue; // deleted since
        RowPartner p = rowPartner(table, row);
        Key key{std::move(p.domain), std::move(p.target), std::move(p.keyword)};
        // try_emplace keeps the first row of a partner; its later rows are only added to runRows.
        auto [place, isNew] = partners.try_emplace(key, Partner{row, {}});
        if (isNew) order.push_back(key);
        place->second.runRows.push_back(&updated);
    }
    // Every row naming each partner, in table order.
    std::map<Key, std::vector<int>> rowsOf;
    // Only partners updated in this run are collected, and each list keeps the key object held in
    // partners.
    for (int row = 1, count = table.rowCount(); row < count; ++row) {
        RowPartner p = rowPartner(table, row);
        Key key{std::move(p.domain), std::move(p.target), std::move(p.keyword)};
        if (const auto found = partners.find(key); found != partners.end())
            rowsOf[found->first].push_back(row);
    }
    RunFindings result;
    for (const Key& key : order) {
        const Partner& partner = partners.at(key);
        const std::vector<int>& rows = rowsOf[key];
        PartnerFacts facts;
        // Without a store the facts stay default, with updated false, so only NotAnswered can be
        // found.
        if (store != nullptr)
            facts = readFacts(table, *store, partner.row,
                              {std::get<0>(key), std::get<1>(key), std::get<2>(key)},
                              static_cast<int>(rows.size()), sinceRun);
        PartnerFindings found;
        for (const checks::RunEnd::Row* row : partner.runRows) {
            facts.pagesNotAnswered += row->pagesNotAnswered;
            found.notAnswered.insert(found.notAnswered.end(), row->notAnswered.begin(),
                                     row->notAnswered.end());
        }
        found.findings = judgePartner(facts);
        // A partner with neither findings nor changes is left out of the result.
        if (found.findings.empty() && facts.changes.empty()) continue;
        found.rows = rows;
        found.runRow = partner.row;
        found.domain = std::get<0>(key);
        found.changes = std::move(facts.changes);
        found.pagesNotAnswered = facts.pagesNotAnswered;
        found.httpStatus = facts.httpStatus;
        found.contentType = std::move(facts.contentType);
        result.partners.push_back(std::move(found));
    }
    return result;
}

bool auditDisagrees(const StoredUpdate& update, std::string_view linkCellGbk) {
    // Stays silent without an audit or a known verdict. A Normal cell disagrees with NotLinked, a
    // NoLink cell with any link verdict, and a Suspicious cell with Linked; Other never disagrees.
    if (!update.audit) return false;
    const auto verdict = update.audit->knownVerdict();
    if (!verdict) return false;
    switch (linkCellOf(linkCellGbk)) {
    case LinkCell::Normal:
        return verdict == page::AuditVerdict::NotLinked;
    case LinkCell::NoLink:
        return page::verdictHasLink(*verdict);
    case LinkCell::Suspicious:
        return verdict == page::AuditVerdict::Linked;
    case LinkCell::Other:
        break;
    }
    return false;
}

CellMark cellMark(int column, std::string_view cellGbk, const StoredUpdate* latest, bool alarm) {
    namespace col = table::col;
    // The Domain column is judged by the cell text alone, before any stored update is needed.
    if (column == col::Domain) {
        switch (table::domainProblem(cellGbk)) {
        case table::DomainProblem::None:
            return CellMark::None;
        case table::DomainProblem::Address:
            return CellMark::DomainAddress;
        case table::DomainProblem::Punctuation:
            return CellMark::DomainPunctuation;
        }
    }
    if (column < col::Backlink || column > col::Quality || latest == nullptr) return CellMark::None;
    if (column == col::Backlink) {
        // On the Backlink cell an alarm wins over a disagreement with the audit.
        if (alarm) return CellMark::LinkAlarm;
        if (auditDisagrees(*latest, cellGbk)) return CellMark::AuditDisagrees;
    }
    // Both columns mark an unread page: the backlink check ran without an answer, or the page was
    // Blocked or NotHtml.
    if (column == col::Backlink || column == col::Quality) {
        const StoredCheck* check = backlinkCheck(*latest);
        if (check == nullptr || !check->ran) return CellMark::None;
        if (!check->answered) return CellMark::PageNotRead;
        const PageState state = pageState(*latest);
        return state == PageState::Blocked || state == PageState::NotHtml ? CellMark::PageNotRead
                                                                          : CellMark::None;
    }
    // The remaining columns each stand for an engine check. No answer wins over the engine's own
    // marks.
    const StoredCheck* check = engineCheck(*latest, column);
    if (check == nullptr || !check->ran) return CellMark::None;
    if (!check->answered) return CellMark::EngineNotAnswered;
    // The snapshot's engine says no with a status; the counts' with a page
    // that shows no count.
    if (column == col::BaiduSnapshot)
        return checks::engineRefused(check->httpStatus) ? CellMark::EngineRefused : CellMark::None;
    return check->noCountOnEnginePage ? CellMark::CountNotShown : CellMark::None;
}

} // namespace lm::history
