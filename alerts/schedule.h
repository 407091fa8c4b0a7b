// The day's update: one complete update of all rows (the window's 更新全部,
// --update-all, a scheduled run; not an update of selected rows, not a
// stopped run) per calendar day, due from `daily_at` on (from midnight when
// no time is set). Times are inputs: nothing here reads the clock.
#pragma once

#include <cstdint>
#include <optional>

namespace lm::alerts {

// Whether the day's update is due at `nowMs` (milliseconds since 1970, UTC),
// the day and `dailyAt` (minutes after midnight) taken in the local time
// zone, given when the last day's update ended (0: never).
bool dayUpdateDue(std::optional<int> dailyAt, std::int64_t lastDayUpdateEndMs,
                  std::int64_t nowMs);

// When the next day's update falls due after `nowMs`: today's `dailyAt` when
// it is still ahead and today's update has not run, else tomorrow's. None
// without a `dailyAt`.
std::optional<std::int64_t> nextDayUpdateMs(std::optional<int> dailyAt,
                                            std::int64_t lastDayUpdateEndMs, std::int64_t nowMs);

} // namespace lm::alerts
