// The four engine counts of a row update (see row_checks.h).
#pragma once

#include "checks/check_outcome.h"
#include "checks/workers.h"

namespace lm::checks {

enum class CountCheck { BaiduIndex, GoogleIndex, SosoIndex, YahooLinks };

// One engine's count of the partner's domain, with its change since the
// previous run, in the engine's column.
[[nodiscard]] CheckOutcome runCountCheck(const WorkerContext& context, CountCheck check,
                                         table::RowId row);

} // namespace lm::checks
