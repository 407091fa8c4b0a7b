// "Audit, then keep": the stage between the workers and the store. A row's
// record comes with the partner page it fetched; the stage reads the link
// audit of that page, puts the reading in the page's place and hands the
// record on to its keeper. The recorder thread runs it on its own thread;
// anyone else may run it on theirs.
#pragma once

#include "checks/check_recorder.h"

namespace lm::history {

// Reads the link audit of the page a record holds and keeps the reading in
// its place; a record that holds a reading already, or no page, stays as it
// is. Throws nothing: without memory for the reading the record has none.
void auditRecordedPage(checks::RowRecord& record) noexcept;

// Audits each record it is handed, then hands it to `keeper`.
class AuditStage final : public checks::CheckRecorder {
  public:
    explicit AuditStage(checks::CheckRecorder& keeper) : keeper_(keeper) {}

    void record(checks::RowRecord&& record) override;
    void flush() override { keeper_.flush(); }

  private:
    checks::CheckRecorder& keeper_;
};

} // namespace lm::history
