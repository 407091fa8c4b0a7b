// The date of the engine's snapshot of the partner's home page, as printed
// after the partner's address in the site-query result page.
#include "checks/check_patterns.h"
#include "checks/check_texts.h"
#include "checks/pattern.h"
#include "checks/row_checks.h"
#include "net/fetch.h"
#include "text/gbk_text.h"

namespace lm::checks {

bool runSnapshotCheck(const WorkerContext& context, table::RowId row) {
    namespace col = table::col;
    const CheckTexts& t = checkTexts();
    table::LinkTable& table = context.table;
    showWorkerStatus(context, t.snapshotStatus);

    // The domain is pattern text: its dots match any byte. A domain that does
    // not compile leaves the pattern empty, and nothing is found.
    Pattern pattern;
    pattern.compile(
        checkPattern(CheckPatternKind::Snapshot, {.domain = table.cellText(row, col::Domain)}));
    const auto page = fetchCheckPage(
        context, text::joinTexts({"http://", context.hosts.baidu, "/baidu?word=site%3A",
                                  table.cellText(row, col::Domain)}));
    if (!page) return false;
    const std::string_view pageBytes = pageText(*page);
    const MatchList matches = pattern.searchAll(pageBytes);
    notePatternFound(!matches.empty());

    if (matches.empty()) {
        table.setCellText(row, col::BaiduSnapshot, t.notOnFirstPage);
        return true;
    }
    std::string date = submatchText(matches.front(), pageBytes, 1);
    date = text::replaceAll(date, "/", "");
    date = text::replaceAll(date, " ", "");
    table.setCellText(row, col::BaiduSnapshot, date);
    return true;
}

} // namespace lm::checks
