// The backlink check of a row update (see row_checks.h).
#pragma once

#include "checks/check_outcome.h"
#include "checks/workers.h"

namespace lm::checks {

// Column 5 (link status) and column 11 (outbound count | nofollow marker)
// from the partner's home page.
[[nodiscard]] CheckOutcome runBacklinkCheck(const WorkerContext& context, table::RowId row);

} // namespace lm::checks
