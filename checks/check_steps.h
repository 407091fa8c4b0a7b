// The steps every check takes to make its record: fetching its page, writing
// its result cells, and the record of a page that gave no answer.
#pragma once

#include "checks/check_kinds.h"
#include "checks/row_record.h"
#include "checks/worker_context.h"
#include "net/fetch.h"

#include <string>
#include <string_view>

namespace lm::checks {

// The page at `address` for a check. One that gave no answer shows
// "无法获取网页 " + address on the status line.
net::FetchedPage fetchCheckPage(const WorkerContext& context, const std::string& address);

// The record of the check `kind` whose page answered, before it writes its
// cells, with the facts of its fetch.
CheckRecord answeredRecord(CheckKind kind, net::FetchFacts facts);

// The record of the check `kind` whose page gave no answer: the facts of its
// fetch and its cells as they were.
CheckRecord noAnswerRecord(const WorkerContext& context, CheckKind kind, table::RowId row,
                           net::FetchFacts facts);

// Writes `text` into the check's result column `column` of `row` and adds
// the cell, as the table then holds it, to the check's record.
void writeResultCell(const WorkerContext& context, table::RowId row, int column,
                     std::string_view text, CheckRecord& record);

} // namespace lm::checks
