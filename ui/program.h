// What the main window asks of the program around it: start-up, the delay
// setting, saving the table, the two background updates and shutdown.
// The program implements it with its settings and the checks' workers;
// tests implement it with fakes.
#pragma once

#include "checks/user_feedback.h"
#include "history/check_store.h"

#include <string>
#include <string_view>

namespace lm::ui {

class Program {
  public:
    virtual ~Program() = default;

    // The start-up sequence (backup, delay, table, column layout); returns
    // the first status text (GBK). Runs once, before the window is shown.
    virtual std::string start() = 0;
    // The delay file's text as read at start-up (GBK).
    virtual std::string delayText() const = 0;
    // Rewrites the delay file with `text` (GBK) and changes the delay.
    virtual void setDelay(std::string_view text) = 0;
    // Saves the link table to the table file; false when it was not written.
    virtual bool saveTable() = 0;
    // Start a worker and return at once; the worker reports through `feedback`.
    virtual void startUpdateSelected(checks::UserFeedback& feedback) = 0;
    virtual void startUpdateAll(checks::UserFeedback& feedback) = 0;
    // Shutdown: workers show nothing more and start no new save; returns once
    // a save under way has completed.
    virtual void finish() = 0;
    // The store of the checks' facts, which the window reads for its tips,
    // marks and details window; null when there is none.
    virtual const history::CheckStore* checkStore() const { return nullptr; }
};

} // namespace lm::ui
