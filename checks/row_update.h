// The row update: the six checks on one row, in order, and the row's record
// built from the records they return.
#pragma once

#include "checks/row_record.h"
#include "checks/user_feedback.h"
#include "checks/worker_context.h"
#include "table/link_table.h"

namespace lm::checks {

// A row may be updated when its target (column 1), or else its domain
// (column 4), is longer than two bytes.
bool isUpdatable(const table::LinkTable& table, int row);
bool isUpdatable(const table::LinkTable& table, table::RowId row);

// The six checks on one row and the row's record made of what they returned,
// the backlink check's page in it for the link audit. Every check runs,
// whatever the one before it met, until shutdown begins, the user stops the
// run, or the row is deleted (it has no cells to write and no partner to ask
// about); a check that did not run has not `ran`. A check that throws (out
// of memory for a huge page, say) is a failed check of the row, never the
// end of the worker. No save, no completeness test.
RowRecord runRowChecks(const WorkerContext& context, table::RowId row);

// What a run tells of a row its checks are done with: the checks whose page
// gave no answer.
RunEnd::Row rowReport(table::RowId row, const RowRecord& record);

// The six checks on one row, in order; no save, no completeness test. False
// when a check's page gave no answer (that check left its cells alone).
[[nodiscard]] bool updateRow(const WorkerContext& context, int row);

} // namespace lm::checks
