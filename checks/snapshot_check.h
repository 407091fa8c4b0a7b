// The snapshot check of a row update (see row_checks.h).
#pragma once

#include "checks/check_outcome.h"
#include "checks/workers.h"

namespace lm::checks {

// The date of the engine's snapshot of the partner, in column 7.
[[nodiscard]] CheckOutcome runSnapshotCheck(const WorkerContext& context, table::RowId row);

} // namespace lm::checks
