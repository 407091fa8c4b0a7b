// `--report`: the latest facts and link audit of every partner row, read
// from the check store beside the table, as CSV or as JSON lines.
#pragma once

#include "app/paths.h"
#include "history/check_store.h"
#include "history/table_changes.h"
#include "table/link_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::app {

enum class ReportFormat { Csv, JsonLines };

// The header line and one line per partner row of `table`, each with the
// row's cells and the store's latest update of the partner (same domain and
// target); fields from the store are empty for a partner never checked, and
// all of them with no store.
std::string partnerReport(const table::LinkTable& table, const history::CheckStore* store,
                          ReportFormat format);

// The whole command: loads the table and opens the store without a lock and
// without writing, prints the report to standard output; 0 once printed, 1
// when the store is there but cannot be read (damaged), which standard
// error tells.
int printReport(const Paths& paths, ReportFormat format);

// A partner's every stored check, oldest first, as CSV: the columns of the
// report without `row` and `seq`, the cells as each update wrote them. The
// partner is its domain as typed (UTF-8).
std::string partnerHistory(const history::CheckStore* store, std::string_view domain);
// The whole command. A domain without a stored update is looked up again
// reduced to its host, as an import reduces it ("http://www.a.example/" is
// "www.a.example"); when that finds none either, the header alone is
// printed and standard error says so (noHistoryNote). 0 once printed.
int printHistory(const Paths& paths, std::string_view domain);

// What standard error says of a domain with no stored update (UTF-8, one
// line without "linkmonitor: " and the newline): the nearest of the stored
// domains by edit distance, at most three, or that the store holds none.
std::string noHistoryNote(std::string_view domain, const std::vector<std::string>& stored);

// "row,domain,change,before,after,seq" and a line per change; the row field
// of a partner on two identical rows names both ("2 5"), and so does seq
// with their headings (the 序列 column of `table`).
std::string changesCsv(const std::vector<history::PartnerChanges>& partners,
                       const table::LinkTable& table);
int printChanges(const Paths& paths);

} // namespace lm::app
