// The recorder thread: the check recorder that runs the audit stage (read
// each row's link audit, then keep the record) away from the workers' threads.
#pragma once

#include "checks/check_recorder.h"
#include "history/audit_stage.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace lm::history {

// Runs the audit stage for each record on a thread of its own, so that
// neither the audit nor `keeper` holds up the row updates; at most `capacity`
// records (each with its page) wait, and a worker with one more waits for
// room. Without a thread to be had it runs the stage on the worker's thread.
class RecorderThread final : public checks::CheckRecorder {
  public:
    explicit RecorderThread(checks::CheckRecorder& keeper, std::size_t capacity = 4);
    ~RecorderThread() override; // keeps what waits, then ends its thread
    RecorderThread(const RecorderThread&) = delete;
    RecorderThread& operator=(const RecorderThread&) = delete;

    void record(checks::RowRecord&& record) override;
    void flush() override;

  private:
    void run();

    AuditStage stage_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<checks::RowRecord> waiting_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace lm::history
