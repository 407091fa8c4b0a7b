// The snapshot check of a row update (see row_checks.h).
#pragma once

#include "checks/row_record.h"
#include "checks/worker_context.h"

namespace lm::checks {

// The date of the engine's snapshot of the partner, in column 7.
[[nodiscard]] CheckRecord runSnapshotCheck(const WorkerContext& context, table::RowId row);

} // namespace lm::checks
