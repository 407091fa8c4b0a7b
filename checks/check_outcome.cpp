/*
 * Fetches a check's page and builds its outcome. The outcome holds either the cells the check
 * wrote or, when the page gave no answer, the cells it left untouched, always in the order of the
 * check's columns.
 */
#include "checks/check_outcome.h"

#include "checks/check_texts.h"
#include "text/gbk_text.h"

namespace lm::checks {

// The status line names the address that failed, and the page is still returned so the caller sees
// its facts.
net::FetchedPage fetchCheckPage(const WorkerContext& context, const std::string& address) {
    net::FetchedPage page = net::fetchPage(address, context.limits);
    if (!page.answered)
        showWorkerStatus(context, text::joinTexts({checkTexts().noAnswerPrefix, address}));
    return page;
}

CheckOutcome noAnswerOutcome(const WorkerContext& context, CheckKind kind, table::RowId row,
                             net::FetchFacts facts) {
    CheckOutcome outcome{.answered = false, .facts = std::move(facts)};
    // Cells follow CheckKindInfo::columns, so that each cell lines up with its column.
    for (const int column : checkKindInfo(kind).columns)
        outcome.cells.push_back(context.table.cellText(row, column));
    return outcome;
}

void writeResultCell(const WorkerContext& context, table::RowId row, int column,
                     std::string_view text, CheckOutcome& outcome) {
    // The table is written first, then the outcome keeps its own copy, cut the same way.
    context.table.setCellText(row, column, text);
    // As the table keeps it: cut at a NUL byte (every row has the column).
    outcome.cells.emplace_back(text::cutAtNul(text));
}

} // namespace lm::checks
