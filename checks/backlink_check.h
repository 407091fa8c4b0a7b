// The backlink check of a row update (see row_checks.h).
#pragma once

#include "checks/row_record.h"
#include "checks/worker_context.h"

namespace lm::checks {

// What the backlink check returns: its record, and the page it read (empty
// when it gave no answer) for the link audit.
struct BacklinkRecord {
    CheckRecord check;
    PageToAudit page;
};

// Column 5 (link status) and column 11 (outbound count | nofollow marker)
// from the partner's home page.
[[nodiscard]] BacklinkRecord runBacklinkCheck(const WorkerContext& context, table::RowId row);

} // namespace lm::checks
