// The link table as CSV: UTF-8, RFC 4180 quoting, one record per row.
#pragma once

#include "table/link_table.h"

#include <string>

namespace lm::app {

std::string tableAsCsv(const table::LinkTable& table);

// Written before the CSV for spreadsheets, which read a file without it in
// the system's code page (--print --bom, the window's export).
inline const std::string CsvByteOrderMark = "\xEF\xBB\xBF";

} // namespace lm::app
