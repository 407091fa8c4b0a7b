/*
 * Holds the steps each check uses to build its CheckRecord. It fetches the page, starts an
 * answered or unanswered record, and appends each result cell as the table then holds it.
 */
#include "checks/check_steps.h"

#include "checks/check_texts.h"
#include "text/gbk_text.h"

#include <utility>

namespace lm::checks {

net::FetchedPage fetchCheckPage(const WorkerContext& context, const std::string& address) {
    net::FetchedPage page = net::fetchPage(address, context.limits);
    if (!page.answered)
        showWorkerStatus(context, text::joinTexts({checkTexts().noAnswerPrefix, address}));
    return page;
}

// Cells start empty; each writeResultCell call adds one, in the order the check writes them.
CheckRecord answeredRecord(CheckKind kind, net::FetchFacts facts) {
    return CheckRecord{.kind = kind, .ran = true, .answered = true, .facts = std::move(facts)};
}

CheckRecord noAnswerRecord(const WorkerContext& context, CheckKind kind, table::RowId row,
                           net::FetchFacts facts) {
    // ran is true even without an answer. The cells are read back from the table, in column order,
    // as they stood before.
    CheckRecord record{.kind = kind, .ran = true, .answered = false, .facts = std::move(facts)};
    for (const int column : checkKindInfo(kind).columns)
        record.cells.push_back(context.table.cellText(row, column));
    return record;
}

void writeResultCell(const WorkerContext& context, table::RowId row, int column,
                     std::string_view text, CheckRecord& record) {
    // The table is written before the record copies the cell, so both hold the same text.
    context.table.setCellText(row, column, text);
    // As the table keeps it: cut at a NUL byte (every row has the column).
    record.cells.emplace_back(text::cutAtNul(text));
}

} // namespace lm::checks
