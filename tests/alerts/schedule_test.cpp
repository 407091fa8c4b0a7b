// When the day's update falls due: once a calendar day, from daily_at on
// (from midnight without one), in the local time zone, whatever the clock
// did since the last one. Times are inputs; the test sets the time zone.
#include "alerts/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using lm::alerts::dayUpdateDue;
using lm::alerts::nextDayUpdateMs;

// "2026-12-14 07:30" in UTC, as milliseconds since 1970.
std::int64_t utc(const char* text) {
    std::tm t{};
    if (!strptime(text, "%Y-%m-%d %H:%M", &t)) ADD_FAILURE() << text;
    return static_cast<std::int64_t>(timegm(&t)) * 1000;
}

struct ScheduleCase {
    std::string name;
    const char* zone;
    std::optional<int> dailyAt; // minutes after local midnight
    const char* lastEnd;        // UTC; nullptr: never
    const char* now;            // UTC
    bool due;
    const char* next; // UTC; nullptr: none
};

class Schedule : public testing::TestWithParam<ScheduleCase> {
  protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", GetParam().zone, 1);
        tzset();
    }
    void TearDown() override {
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> savedZone_;
};

TEST_P(Schedule, DueOnceADayFromItsTime) {
    const ScheduleCase& c = GetParam();
    const std::int64_t last = c.lastEnd ? utc(c.lastEnd) : 0;
    EXPECT_EQ(dayUpdateDue(c.dailyAt, last, utc(c.now)), c.due);
    EXPECT_EQ(nextDayUpdateMs(c.dailyAt, last, utc(c.now)),
              c.next ? std::optional<std::int64_t>(utc(c.next)) : std::nullopt);
}

// China Standard Time, eight hours ahead of UTC all year; Central European
// Time with its summer time (29 March 2026 02:00 becomes 03:00).
constexpr const char* Beijing = "CST-8";
constexpr const char* Europe = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int At0730 = 7 * 60 + 30;

INSTANTIATE_TEST_SUITE_P(
    Cases, Schedule,
    testing::Values(
        // 07:29 and 07:30 local are 23:29 and 23:30 UTC the day before.
        ScheduleCase{"BeforeItsTime", Beijing, At0730, nullptr, "2026-12-13 23:29", false,
                     "2026-12-13 23:30"},
        ScheduleCase{"AtItsTime", Beijing, At0730, nullptr, "2026-12-13 23:30", true,
                     "2026-12-14 23:30"},
        ScheduleCase{"RanToday", Beijing, At0730, "2026-12-13 23:45", "2026-12-14 04:00", false,
                     "2026-12-14 23:30"},
        ScheduleCase{"RanTodayBeforeItsTime", Beijing, At0730, "2026-12-13 22:00",
                     "2026-12-14 00:00", true, "2026-12-14 23:30"},
        ScheduleCase{"RanBeforeItsTimeItIsStillAhead", Beijing, At0730, "2026-12-13 22:00",
                     "2026-12-13 22:30", false, "2026-12-13 23:30"},
        ScheduleCase{"RanYesterdayEvening", Beijing, At0730, "2026-12-13 15:00", "2026-12-13 23:31",
                     true, "2026-12-14 23:30"},
        ScheduleCase{"NoTimeDueAfterMidnight", Beijing, std::nullopt, nullptr, "2026-12-13 16:00",
                     true, nullptr},
        ScheduleCase{"NoTimeRanToday", Beijing, std::nullopt, "2026-12-13 16:10",
                     "2026-12-14 15:59", false, nullptr},
        ScheduleCase{"NoTimeRanJustBeforeMidnight", Beijing, std::nullopt, "2026-12-13 15:59",
                     "2026-12-13 16:00", true, nullptr},
        // A run with the clock a day ahead does not hold back the days after.
        ScheduleCase{"LastEndOnADayAhead", Beijing, At0730, "2026-12-15 00:00", "2026-12-14 01:00",
                     true, "2026-12-14 23:30"},
        // A clock set back by minutes does not run the day's update twice.
        ScheduleCase{"LastEndMinutesAhead", Beijing, At0730, "2026-12-14 01:05", "2026-12-14 01:00",
                     false, "2026-12-14 23:30"},
        // The day summer time begins is 23 hours long: 07:30 CEST is 05:30 UTC.
        ScheduleCase{"SummerTimeBegins", Europe, At0730, "2026-03-28 07:00", "2026-03-29 05:30",
                     true, "2026-03-30 05:30"},
        ScheduleCase{"BeforeSummerTimeBegins", Europe, At0730, "2026-03-28 07:00",
                     "2026-03-29 05:29", false, "2026-03-29 05:30"},
        // The day it ends is 25 hours long, from 22:00 UTC the day before to
        // 23:00 UTC.
        ScheduleCase{"SummerTimeEndsOnALongDay", Europe, std::nullopt, "2026-10-24 22:30",
                     "2026-10-25 22:59", false, nullptr},
        ScheduleCase{"AfterTheLongDay", Europe, std::nullopt, "2026-10-24 22:30",
                     "2026-10-25 23:00", true, nullptr}),
    [](const auto& info) { return info.param.name; });

} // namespace
