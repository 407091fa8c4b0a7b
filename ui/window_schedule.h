// The day's update in the window: started by the window itself at the daily
// time, or on opening when that time has passed and the day's update has not
// run; never without a daily time. The clock is an input, so that tests set
// the time instead of waiting for it.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace lm::ui {

class Program;

class WindowSchedule final : public QObject {
    Q_OBJECT

  public:
    // Milliseconds since 1970 (UTC).
    using Clock = std::function<std::int64_t()>;
    static std::int64_t systemClock();

    // `startDayUpdate` starts the window's 更新全部 for the schedule.
    WindowSchedule(Program& program, Clock clock, std::function<void()> startDayUpdate,
                   QObject* parent = nullptr);

    // Starts the day's update when it is due and none of the schedule's runs
    // is under way, then sets the timer for the next one. The window calls it
    // on opening, after every run and when monitor.ini was changed.
    void check();
    // Sets the timer for the next day's update and starts nothing: after a
    // run, whose end the store may not hold yet, the timer looks again.
    void arm();
    // The schedule's run has ended.
    void runEnded() { running_ = false; }
    // When the next day's update falls due; none without a daily time.
    std::optional<std::int64_t> nextRunMs() const;
    std::int64_t now() const { return clock_(); }

    QTimer& timer() { return timer_; }

    // A timer longer than this is woken early to look at the clock again: a
    // machine that slept past the daily time catches up soon after waking.
    static constexpr std::int64_t LongestWaitMs = 10 * 60 * 1000;

  private:
    Program& program_;
    Clock clock_;
    std::function<void()> startDayUpdate_;
    QTimer timer_;
    bool running_ = false;
    std::optional<std::int64_t> startedAtMs_; // when the schedule last started a run
};

} // namespace lm::ui
