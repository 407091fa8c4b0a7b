// The user feedback of a run without a window: status texts go to standard
// output and messages to standard error, one UTF-8 line each; a message is
// answered OK at once. The rows reported done are kept for the run's
// summary.
#pragma once

#include "checks/user_feedback.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace lm::app {

class ConsoleFeedback : public checks::UserFeedback {
  public:
    // With `progress`, update-all's N/M goes to the message stream (a
    // terminal), rewritten in place.
    ConsoleFeedback(std::ostream& status, std::ostream& messages, bool progress = false)
        : progress_(progress), status_(status), messages_(messages) {}

    void showStatus(std::string_view text) override;
    void showMessage(std::string_view text, std::string_view title) override;
    // One line on the message stream; the same reason again adds none, so
    // that a table that cannot be saved after any row says so once.
    void saveFailed(const std::filesystem::path& file, const std::error_code& error) override;
    void showProgress(int done, int total) override;
    void rowDone(const checks::RunEnd::Row& row) override;

    // The rows done so far, in the order they were done: the run's
    // findings are judged from them (a run stopped part-way has them too).
    checks::RunEnd rowsDone() const;

  private:
    bool progress_ = false;
    std::error_code lastSaveError_;
    checks::RunEnd done_;
    mutable std::mutex mutex_;
    std::ostream& status_;
    std::ostream& messages_;
};

} // namespace lm::app
