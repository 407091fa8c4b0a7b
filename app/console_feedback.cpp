#include "app/console_feedback.h"

#include "app/csv.h"
#include "text/codec.h"

namespace lm::app {
namespace {

// A GBK text of the table or a page, as the terminal may show it.
std::string terminalText(std::string_view gbk) {
    return safeText(text::toUtf8(gbk), SafeFor::Terminal);
}

} // namespace

void ConsoleFeedback::showStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    status_ << terminalText(text) << '\n' << std::flush;
}

void ConsoleFeedback::showMessage(std::string_view text, std::string_view title) {
    std::lock_guard lock(mutex_);
    messages_ << terminalText(title) << ": " << terminalText(text) << '\n' << std::flush;
}

void ConsoleFeedback::saveFailed(const std::filesystem::path& file, const std::error_code& error) {
    std::lock_guard lock(mutex_);
    if (error == lastSaveError_) return;
    lastSaveError_ = error;
    messages_ << "linkmonitor: the table could not be saved to "
              << safeText(file.string(), SafeFor::Terminal) << ": " << error.message() << '\n'
              << std::flush;
}

void ConsoleFeedback::showProgress(int done, int total) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    // The carriage return keeps the count on one line; blanks wipe it at the end.
    if (total > 0)
        messages_ << '\r' << done << '/' << total << std::flush;
    else
        messages_ << "\r" << std::string(24, ' ') << '\r' << std::flush;
}

void ConsoleFeedback::rowDone(const checks::RunEnd::Row& row) {
    std::lock_guard lock(mutex_);
    done_.rows.push_back(row);
}

checks::RunEnd ConsoleFeedback::rowsDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

} // namespace lm::app
