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
    std::vector<std::string> lines;
    for (const checks::RunEnd::PageNotAnswered& page : row.notAnswered) {
        std::string line = "row " + std::to_string(row.index) + " " + terminalText(row.domain) +
                           ": " + checks::checkKindCode(page.kind);
        if (page.why == net::NoAnswerReason::CheckFailed)
            line += " failed before it had an answer";
        else
            line += " got no answer from " + terminalText(page.address) +
                    (page.proxy.empty()
                         ? ""
                         : " through the proxy " + safeText(page.proxy, SafeFor::Terminal));
        lines.push_back(line + " (" + net::noAnswerCode(page.why) + ")");
    }
    std::lock_guard lock(mutex_);
    notAnswered_.insert(notAnswered_.end(), lines.begin(), lines.end());
}

std::vector<std::string> ConsoleFeedback::notAnsweredLines() const {
    std::lock_guard lock(mutex_);
    return notAnswered_;
}

} // namespace lm::app
