// The six checks of a row update. Each shows its status text, reads the cells
// it needs, fetches one page, searches it with patterns of its own and writes
// its result cells. Every cell read and write is a table operation of its own,
// so edits made meanwhile are seen from that point on.
#pragma once

#include "checks/workers.h"

namespace lm::checks {

enum class CountCheck { BaiduIndex, GoogleIndex, SosoIndex, YahooLinks };

// Column 5 (link status) and column 11 (outbound count | nofollow marker)
// from the partner's home page.
void runBacklinkCheck(const WorkerContext& context, int row);

// One engine's count of the partner's domain, with its change since the
// previous run, in the engine's column.
void runCountCheck(const WorkerContext& context, CountCheck check, int row);

// The date of the engine's snapshot of the partner, in column 7.
void runSnapshotCheck(const WorkerContext& context, int row);

// The status line, unless shutdown has begun.
void showWorkerStatus(const WorkerContext& context, std::string_view text);

} // namespace lm::checks
