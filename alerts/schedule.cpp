#include "alerts/schedule.h"

#include <ctime>

namespace lm::alerts {
namespace {

// Milliseconds since 1970 of `minutes` after local midnight of the day that
// holds `dayMs`, `addDays` days on; mktime settles a time that a change to
// or from summer time skips or repeats.
std::int64_t localTimeOfDay(std::int64_t dayMs, int addDays, int minutes) {
    const std::time_t seconds = static_cast<std::time_t>(dayMs / 1000 - (dayMs % 1000 < 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_mday += addDays;
    local.tm_hour = minutes / 60;
    local.tm_min = minutes % 60;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

// The day's update of the day that holds `nowMs` counts from its due time
// to the day's end: a last update in that span was today's.
bool ranThatDay(std::optional<int> dailyAt, std::int64_t lastEndMs, std::int64_t dayMs) {
    return lastEndMs >= localTimeOfDay(dayMs, 0, dailyAt.value_or(0)) &&
           lastEndMs < localTimeOfDay(dayMs, 1, 0);
}

} // namespace

bool dayUpdateDue(std::optional<int> dailyAt, std::int64_t lastDayUpdateEndMs, std::int64_t nowMs) {
    // A last update on another day (a clock set back since counts as such)
    // leaves today's to run.
    return nowMs >= localTimeOfDay(nowMs, 0, dailyAt.value_or(0)) &&
           !(lastDayUpdateEndMs > 0 && ranThatDay(dailyAt, lastDayUpdateEndMs, nowMs));
}

std::optional<std::int64_t> nextDayUpdateMs(std::optional<int> dailyAt,
                                            std::int64_t lastDayUpdateEndMs, std::int64_t nowMs) {
    if (!dailyAt) return std::nullopt;
    const std::int64_t today = localTimeOfDay(nowMs, 0, *dailyAt);
    if (nowMs < today &&
        !(lastDayUpdateEndMs > 0 && ranThatDay(dailyAt, lastDayUpdateEndMs, nowMs)))
        return today;
    return localTimeOfDay(nowMs, 1, *dailyAt);
}

} // namespace lm::alerts
