// User feedback that records what a worker shows, converted to UTF-8 so that
// tests compare readable texts, and answers every message at once.
#pragma once

#include "checks/user_feedback.h"
#include "text/codec.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lm::testsupport {

class RecordingFeedback : public checks::UserFeedback {
  public:
    struct Message {
        std::string title, text;
        bool operator==(const Message&) const = default;
    };

    // Called with each status text (UTF-8) on the worker's thread before the
    // status is recorded; lets a test look at the world as the worker shows it.
    std::function<void(const std::string&)> onStatus;
    // Called with each message on the worker's thread; the worker waits for it.
    std::function<void(const Message&)> onMessage;

    void showStatus(std::string_view text) override {
        const std::string utf8 = text::toUtf8(text);
        if (onStatus) onStatus(utf8);
        std::lock_guard lock(mutex_);
        statuses_.push_back(utf8);
        changed_.notify_all();
    }
    void showMessage(std::string_view text, std::string_view title) override {
        const Message message{text::toUtf8(title), text::toUtf8(text)};
        if (onMessage) onMessage(message);
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }

    void rowDone(const checks::RunEnd::Row& row) override {
        std::lock_guard lock(mutex_);
        rowsDone_.push_back(row);
    }
    void runEnded(const checks::RunEnd& run) override {
        std::lock_guard lock(mutex_);
        runEnds_.push_back({run, rowsDone_.size()});
    }

    std::vector<std::string> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Every row reported done, in the order of the reports.
    std::vector<checks::RunEnd::Row> rowsDone() const {
        std::lock_guard lock(mutex_);
        return rowsDone_;
    }
    struct RunEndReport {
        checks::RunEnd run;
        std::size_t rowsDoneBefore; // rows reported done before this end
    };
    std::vector<RunEndReport> runEnds() const {
        std::lock_guard lock(mutex_);
        return runEnds_;
    }
    // Waits until `status` has been shown `times` times; false after
    // `limit`, which is generous enough that only a broken worker reaches it,
    // so that such a worker fails its test instead of hanging the suite.
    [[nodiscard]] bool waitForStatus(const std::string& status, int times = 1,
                                     std::chrono::seconds limit = std::chrono::seconds(120)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            int seen = 0;
            for (const auto& s : statuses_)
                seen += s == status;
            return seen >= times;
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> statuses_;
    std::vector<Message> messages_;
    std::vector<checks::RunEnd::Row> rowsDone_;
    std::vector<RunEndReport> runEnds_;
};

} // namespace lm::testsupport
