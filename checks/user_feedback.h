// How the core reaches the user: the status line and message boxes.
// The window, the command line and the tests each implement it.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace lm::checks {

class UserFeedback {
  public:
    virtual ~UserFeedback() = default;
    // Replaces the status line text (GBK); returns once it is shown.
    // Callable from any thread.
    virtual void showStatus(std::string_view text) = 0;
    // Shows a box with an OK button (GBK texts) and returns when it is closed.
    // Blocks only the calling thread. Callable from any thread.
    virtual void showMessage(std::string_view text, std::string_view title) = 0;
    // A worker's save of the table to `file` failed for `error`. The window
    // says nothing of it (its edits report their own saves); the command
    // line tells the user why.
    virtual void saveFailed(const std::filesystem::path& file, const std::error_code& error) {
        static_cast<void>(file);
        static_cast<void>(error);
    }
};

} // namespace lm::checks
