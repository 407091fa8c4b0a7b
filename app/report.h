// `--report`: the latest facts and link audit of every partner row, read
// from the check store beside the table, as CSV or as JSON lines.
#pragma once

#include "app/paths.h"
#include "history/check_store.h"
#include "table/link_table.h"

#include <string>

namespace lm::app {

enum class ReportFormat { Csv, JsonLines };

// The header line and one line per partner row of `table`, each with the
// row's cells and the store's latest update of the partner (same domain and
// target); fields from the store are empty for a partner never checked, and
// all of them with no store.
std::string partnerReport(const table::LinkTable& table, const history::CheckStore* store,
                          ReportFormat format);

// The whole command: loads the table and opens the store without a lock and
// without writing, prints the report to standard output; 0 once printed.
int printReport(const Paths& paths, ReportFormat format);

} // namespace lm::app
