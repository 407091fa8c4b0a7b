/*
 * Every row record is passed on to the keeper, when there is one, after each of its checks that
 * ran but got no answer is noted as a UTF-8 line. The mutex guards those lines, so records may
 * come from several threads while lines() copies them out.
 */
#include "app/unanswered_checks.h"

#include "text/codec.h"

namespace lm::app {

void UnansweredChecks::note(const checks::RowRecord& record) {
    for (const checks::CheckRecord& check : record.checks) {
        if (!check.ran || check.answered) continue;
        std::string line =
            "row " + std::to_string(record.row) + " " + text::toUtf8(record.domain) + ": " +
            checks::checkKindCode(check.kind) + " got no answer from " +
            text::toUtf8(check.facts.requestedAddress) +
            (check.facts.proxy.empty() ? "" : " through the proxy " + check.facts.proxy) + " (" +
            checks::noAnswerCode(check.facts.noAnswer) + ")";
        // Locked only for the append, so the line's text is built outside the lock.
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
}

void UnansweredChecks::record(const checks::RowRecord& record) {
    note(record);
    if (keeper_ != nullptr) keeper_->record(record);
}

void UnansweredChecks::recordRow(checks::RowRecord&& record) {
    // Noted before the move: the keeper takes the record, and reading it afterwards would read a
    // moved-from record.
    note(record);
    if (keeper_ != nullptr) keeper_->recordRow(std::move(record));
}

void UnansweredChecks::flush() {
    if (keeper_ != nullptr) keeper_->flush();
}

std::vector<std::string> UnansweredChecks::lines() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller reads it while checks still append.
    return lines_;
}

} // namespace lm::app
