// What --update-all says on standard error of what its run found: the same
// findings as the window's balloon (history::runFindings), a line each, the
// partner named as the window shows its rows.
#pragma once

#include "history/run_findings.h"
#include "table/link_table.h"

#include <string>
#include <vector>

namespace lm::app {

// The lines (UTF-8, without "linkmonitor: " and without the newline), each
// partner's together: what its latest update changed (a page unread twice
// running aside: that is the blocked site or the page without answer said
// once), a site that began to block the program, a page that began not to
// be HTML, and every check whose page gave no answer. A standing state (a
// link the audit found where the cell says none, a count no engine page
// showed) is the window's to show, not news of the run.
std::vector<std::string> runNewsLines(const history::RunFindings& findings,
                                      const table::LinkTable& table);

} // namespace lm::app
