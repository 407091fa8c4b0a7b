// The four engine counts of a row update (see row_checks.h).
#pragma once

#include "checks/row_record.h"
#include "checks/worker_context.h"

namespace lm::checks {

enum class CountCheck { BaiduIndex, GoogleIndex, SosoIndex, YahooLinks };

// One engine's count of the partner's domain, with its change since the
// previous run, in the engine's column.
[[nodiscard]] CheckRecord runCountCheck(const WorkerContext& context, CountCheck check,
                                        table::RowId row);

} // namespace lm::checks
