// The date of the engine's snapshot of the partner's home page, as printed
// after the partner's address in the site-query result page.
#include "checks/snapshot_check.h"

#include "checks/check_patterns.h"
#include "checks/check_steps.h"
#include "checks/check_texts.h"
#include "checks/pattern.h"
#include "text/gbk_text.h"

namespace lm::checks {

CheckRecord runSnapshotCheck(const WorkerContext& context, table::RowId row) {
    namespace col = table::col;
    const CheckTexts& t = checkTexts();
    const CheckKindInfo& info = checkKindInfo(CheckKind::BaiduSnapshot);
    const int column = info.columns.front();
    table::LinkTable& table = context.table;
    showWorkerStatus(context, t.snapshotStatus);

    // The domain is pattern text: its dots match any byte. A domain that does
    // not compile leaves the pattern empty, and nothing is found.
    Pattern pattern;
    pattern.compile(
        checkPattern(CheckPatternKind::Snapshot, {.domain = table.cellText(row, col::Domain)}));
    net::FetchedPage page = fetchCheckPage(
        context, text::joinTexts({"http://", context.hosts.*info.engine, "/baidu?word=site%3A",
                                  table.cellText(row, col::Domain)}));
    if (!page.answered) return noAnswerRecord(context, info.kind, row, std::move(page.facts));
    CheckRecord record = answeredRecord(info.kind, std::move(page.facts));
    const std::string_view pageBytes = net::pageText(page.body);
    const MatchList matches = pattern.searchAll(pageBytes);
    record.patternFound = !matches.empty();

    if (matches.empty()) {
        writeResultCell(context, row, column, t.notOnFirstPage, record);
        return record;
    }
    std::string date = submatchText(matches.front(), pageBytes, 1);
    date = text::replaceAll(date, "/", "");
    date = text::replaceAll(date, " ", "");
    writeResultCell(context, row, column, date, record);
    return record;
}

} // namespace lm::checks
