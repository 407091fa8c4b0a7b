// The six checks of a row update. Each shows its status text, reads the cells
// it needs, fetches one page, searches it with patterns of its own and writes
// its result cells. Every cell read and write is a table operation of its own,
// so edits made meanwhile are seen from that point on. A check names its row
// by identity: rows added or deleted above it meanwhile do not move its
// writes, and a row deleted under it takes none.
//
// A page that gives no answer at all (no name, no connection, no status line)
// is no result: the check leaves its cells as they were, says so on the
// status line and returns false. Every answer, whatever its status and
// however short, is searched.
#pragma once

#include "checks/workers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lm::checks {

enum class CountCheck { BaiduIndex, GoogleIndex, SosoIndex, YahooLinks };

// Column 5 (link status) and column 11 (outbound count | nofollow marker)
// from the partner's home page.
[[nodiscard]] bool runBacklinkCheck(const WorkerContext& context, table::RowId row);

// One engine's count of the partner's domain, with its change since the
// previous run, in the engine's column.
[[nodiscard]] bool runCountCheck(const WorkerContext& context, CountCheck check, table::RowId row);

// The date of the engine's snapshot of the partner, in column 7.
[[nodiscard]] bool runSnapshotCheck(const WorkerContext& context, table::RowId row);

// The status line, unless shutdown has begun.
void showWorkerStatus(const WorkerContext& context, std::string_view text);

// A count or snapshot check tells whether the engine's pattern was found on
// its page, for the row's record; nothing when no record is being kept.
void notePatternFound(bool found);
// A count check tells the number its engine's page showed, for the row's
// record.
void noteCount(std::optional<std::int64_t> count);

// The body of the page at `address` for a check, or nothing when the page
// gave no answer; the status line then shows "无法获取网页 " + address.
std::optional<std::string> fetchCheckPage(const WorkerContext& context, const std::string& address);

} // namespace lm::checks
