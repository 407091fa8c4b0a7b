#include "history/audit_stage.h"

#include <string>
#include <utility>

namespace lm::history {

void auditRecordedPage(checks::RowRecord& record) noexcept {
    const checks::PageToAudit* page = record.pageToAudit();
    if (page == nullptr) return;
    try {
        // A page that gave no answer is read as not fetched, from its facts.
        page::LinkAudit audit =
            page::auditLinks(page->body, record.check(checks::CheckKind::Backlink).facts,
                             record.target, record.keyword);
        record.audit = std::move(audit);
    } catch (...) {
        record.audit = std::monostate{}; // no memory to read the page again: no audit
    }
}

void AuditStage::record(checks::RowRecord&& record) {
    auditRecordedPage(record);
    keeper_.record(std::move(record));
}

} // namespace lm::history
