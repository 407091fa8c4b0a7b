/*
 * Numbers update runs and reads a record's pending link audit once.
 */
#include "checks/check_recorder.h"

#include <atomic>

namespace lm::checks {

std::uint64_t updateRunNumber() {
    // Shared by all threads; pre-incrementing makes the first number 1.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void auditRecordedPage(RowRecord& record) {
    // A second call returns at once.
    if (!record.auditPending) return;
    record.auditPending = false;
    try {
        record.audit =
            page::auditLinks(record.backlinkPage, record.check(CheckKind::Backlink).facts,
                             record.target, record.keyword);
    } catch (...) {
        record.audit.reset(); // no memory to read the page again: no audit
    }
    // The page is released whether or not the audit succeeded.
    record.backlinkPage = std::string();
}

} // namespace lm::checks
