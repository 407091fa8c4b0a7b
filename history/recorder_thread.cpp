#include "history/recorder_thread.h"

namespace lm::history {

RecorderThread::RecorderThread(checks::CheckRecorder& keeper, std::size_t capacity)
    : stage_(keeper), capacity_(capacity == 0 ? 1 : capacity) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        // No thread to be had: records are kept on the workers' threads.
    }
}

RecorderThread::~RecorderThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RecorderThread::record(checks::RowRecord&& record) {
    if (!thread_.joinable()) {
        stage_.record(std::move(record));
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < capacity_; });
    try {
        waiting_.push_back(std::move(record));
    } catch (...) {
        return; // no memory to keep it waiting: this row goes unrecorded
    }
    changed_.notify_all();
}

void RecorderThread::flush() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void RecorderThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || ending_; });
        if (waiting_.empty()) return; // ending, and nothing left to keep
        checks::RowRecord record = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        changed_.notify_all(); // room for a waiting worker
        lock.unlock();
        try {
            stage_.record(std::move(record));
        } catch (...) {
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace lm::history
