#include "ui/window_schedule.h"

#include "ui/program.h"

#include <algorithm>
#include <chrono>

namespace lm::ui {

std::int64_t WindowSchedule::systemClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

WindowSchedule::WindowSchedule(Program& program, Clock clock, std::function<void()> startDayUpdate,
                               QObject* parent)
    : QObject(parent), program_(program), clock_(std::move(clock)),
      startDayUpdate_(std::move(startDayUpdate)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowSchedule::check);
}

void WindowSchedule::check() {
    const std::int64_t now = clock_();
    // A run of the schedule's that the user stopped is not started again
    // before the next daily time: the user chose to stop it.
    const auto afterStarted = startedAtMs_ ? program_.nextDayUpdateMs(*startedAtMs_) : std::nullopt;
    const bool stoppedToday = startedAtMs_ && afterStarted && now < *afterStarted;
    if (!running_ && !stoppedToday && program_.dayUpdateDue(now)) {
        running_ = true;
        startedAtMs_ = now;
        startDayUpdate_();
    }
    arm();
}

void WindowSchedule::arm() {
    const std::int64_t now = clock_();
    const auto next = program_.nextDayUpdateMs(now);
    if (!next) {
        timer_.stop();
        return;
    }
    // A due time already past (the run under way has not been recorded yet)
    // is looked at again after the longest wait, not at once.
    const std::int64_t wait = *next > now ? std::min(*next - now, LongestWaitMs) : LongestWaitMs;
    timer_.start(static_cast<int>(wait));
}

std::optional<std::int64_t> WindowSchedule::nextRunMs() const {
    return program_.nextDayUpdateMs(clock_());
}

} // namespace lm::ui
