// The checks of a run whose page gave no answer, gathered from the rows'
// records for the summary of a run without a window: which row, partner,
// check and address, and why.
#pragma once

#include "checks/check_recorder.h"

#include <mutex>
#include <string>
#include <vector>

namespace lm::app {

// Stands between the workers and the recorder that keeps the records
// (none: nothing is kept and no audit is read), noting every check that got
// no answer on the way.
class UnansweredChecks final : public checks::CheckRecorder {
  public:
    explicit UnansweredChecks(checks::CheckRecorder* keeper) : keeper_(keeper) {}

    void record(const checks::RowRecord& record) override;
    void recordRow(checks::RowRecord&& record) override;
    void flush() override;

    // One line each, in the order the checks ran (UTF-8): "row 2
    // www.lanhai.example: backlink got no answer from http://... (refused)",
    // naming the proxy when the request went through one.
    std::vector<std::string> lines() const;

  private:
    void note(const checks::RowRecord& record);

    checks::CheckRecorder* keeper_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace lm::app
