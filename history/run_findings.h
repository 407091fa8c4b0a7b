// What an update run found that needs a person, and the mark of each result
// cell: judged once here, without a window, so that the window's balloon and
// corner marks, --update-all's standard error and exit code, and any run
// that no window watches give the same answer. The window maps these values
// to colours and texts; the command line to lines and an exit code.
//
// A partner is its domain, target and keyword as typed: identical rows are
// one partner, judged once and named by all its rows.
//
// A standing state of a partner's page (the site blocks the program, the
// page is not HTML) is news once, when it begins: when the partner's latest
// update of an earlier run that heard from the site (an audit other than
// "no answer") was in another state, or when there is no such update. A page
// that gave no answer in between neither ends the state nor starts it anew,
// so a site that blocks the program every day is said to do so once.
#pragma once

#include "checks/user_feedback.h"
#include "history/changes.h"
#include "history/check_store.h"
#include "table/link_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::history {

// How a line meant for a person names a data row, as the window shows it
// (UTF-8): "序列 8" by its heading (the cell of the 序列 column), and
// "序列 8（第 7 行）" when the heading is not the row's position (a row above
// was deleted, or headings repeat); "第 7 行" for a row without a heading.
std::string rowName(std::string_view headingUtf8, int row);
// The rows of one partner, "序列 2、序列 5".
std::string rowNames(const table::LinkTable& table, const std::vector<int>& rows);
// The headings of the rows as one CSV field, "2 5" (as rowsText gives the
// positions): the `seq` column of --changes and --report.
std::string headingsText(const table::LinkTable& table, const std::vector<int>& rows);

// What the link cell (column 5) says, of the values the checks write.
enum class LinkCell { Normal, NoLink, Suspicious, Other };
LinkCell linkCellOf(std::string_view gbk);

// What one partner's page was in an update: the audit's verdict.
enum class PageState {
    Read,       // the audit read the page (linked or not)
    Blocked,    // the site would not show its page to the program
    NotHtml,    // the answer was not an HTML page
    NotFetched, // no answer, or none usable
    Unknown,    // no audit (the check did not run, or a code this program does not know)
};

// Everything the judgement of one partner needs, as plain values (read from
// the store and the table by runFindings, written by hand in tests).
struct PartnerFacts {
    std::vector<Change> changes; // of its latest update (changesOfLatest)
    bool updated = false;        // its latest update belongs to this run
    PageState page = PageState::Unknown;
    // The state of the partner's latest update of an earlier run that heard
    // from the site; nothing when there is none.
    std::optional<PageState> earlierPage;
    LinkCell linkCell = LinkCell::Other;
    bool auditHasLink = false;  // the audit found a link to the user
    bool auditLinked = false;   // ... a followable one with the keyword
    bool countNotShown = false; // an engine's page that answered showed no count
    int pagesNotAnswered = 0;   // of its rows in this run
    long httpStatus = 0;        // of the partner page, for the blocked line
    std::string contentType;    // of the partner page, for the not-HTML line
};

// What needs a person, in the order of urgency the window's balloon uses.
enum class Finding {
    LinkLost,      // the link is gone from the page (an alarm: exit code 3)
    NotFollowable, // the link can no longer be followed (an alarm)
    NotAnswered,   // pages that gave no answer in this run (exit code 4)
    Blocked,       // the site began to block the program
    NotHtml,       // the page began not to be HTML
    AuditLinked,   // the cell says no link, but the audit found one
    CountNotShown, // an engine's page showed no count
};

struct PartnerFindings {
    std::vector<int> rows; // the data rows naming it, in table order
    int runRow = 0;        // the first of its rows the run updated
    std::string domain;    // UTF-8
    std::vector<Finding> findings;
    // Every change of its latest update (for the command line's lines).
    std::vector<Change> changes;
    int pagesNotAnswered = 0;
    // Of this run's pages that gave no answer, in the order they ran.
    std::vector<checks::RunEnd::PageNotAnswered> notAnswered;
    long httpStatus = 0;
    std::string contentType;

    bool has(Finding finding) const;
};

// The findings of one partner from its facts, in Finding order.
std::vector<Finding> judgePartner(const PartnerFacts& facts);
// Whether a finding is news of this run (said on standard error and in the
// digest), or a standing state the window shows after every run as well.
bool isNews(Finding finding);

struct RunFindings {
    // The partners the run updated that have something to say, in the order
    // of the run's rows (a partner where its first row came).
    std::vector<PartnerFindings> partners;

    // A link lost or no longer followable: exit code 3.
    bool alarming() const;
    // A page without answer: exit code 4.
    bool pageNotAnswered() const;

    // One line of a summary: what, how many (rows, or pages for
    // NotAnswered), and the partners it concerns (index into `partners`).
    struct Line {
        Finding finding;
        int count = 0;
        std::vector<std::size_t> partners = {};
    };
    // The summary: a line for each finding that some partner has, in
    // Finding order.
    std::vector<Line> lines() const;
};

// Judges the rows `run` updated that are still in `table`. `store` may be
// null (no findings but the pages without answer); only updates of runs
// after `sinceRun` count as this run's (CheckStore::lastRun before the run).
RunFindings runFindings(const table::LinkTable& table, const CheckStore* store,
                        const checks::RunEnd& run, std::int64_t sinceRun = 0);

// The mark in a cell's corner: what it means; the window picks the colour.
enum class CellMark {
    None,
    DomainAddress,     // the domain cell holds an address, a path or blanks
    DomainPunctuation, // the domain cell holds only punctuation
    LinkAlarm,         // the link was lost or became not followable
    AuditDisagrees,    // the audit read the page otherwise than the link cell says
    PageNotRead,       // the backlink check could not read the page
    EngineNotAnswered, // the engine's page gave no answer; the cell is older
    EngineRefused,     // the engine refused the request (403, 429): the cell is no result
    CountNotShown,     // the engine's page showed no count: 0 is no count
};

// The mark of cell (row, column) whose text is `cellGbk`: a Domain cell by
// its text alone; a result cell (Backlink to Quality) by the row's latest
// stored update (none: no mark) and `alarm` (its changes hold an alarm).
CellMark cellMark(int column, std::string_view cellGbk, const StoredUpdate* latest, bool alarm);

// True when the audit of `update` tells another story than the link cell
// (GBK) shows: a link the regular reading missed, or a link it counted that
// a reader never sees (in a comment or a script).
bool auditDisagrees(const StoredUpdate& update, std::string_view linkCellGbk);

} // namespace lm::history
