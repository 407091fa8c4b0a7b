// The recorder thread: the check recorder that reads each row's link audit
// and hands the record to the store away from the workers' threads.
#pragma once

#include "checks/check_recorder.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace lm::history {

// Reads the audit and keeps each record on a thread of its own, so that
// neither holds up the row updates; at most `capacity` records (each with its
// page) wait, and a worker with one more waits for room. Without a thread to
// be had it records on the worker's thread.
class RecorderThread final : public checks::CheckRecorder {
  public:
    explicit RecorderThread(checks::CheckRecorder& keeper, std::size_t capacity = 4);
    ~RecorderThread() override; // keeps what waits, then ends its thread
    RecorderThread(const RecorderThread&) = delete;
    RecorderThread& operator=(const RecorderThread&) = delete;

    void record(const checks::RowRecord& record) override { recordRow(checks::RowRecord(record)); }
    void recordRow(checks::RowRecord&& record) override;
    void flush() override;

  private:
    void run();

    checks::CheckRecorder& keeper_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<checks::RowRecord> waiting_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace lm::history
