// The command line's CSV: UTF-8, RFC 4180 quoting, one record per row; and
// the link table in it. What makes a text safe for the terminal, the CSV and
// the JSON is text::safeText (text/safe_text.h).
#pragma once

#include "table/link_table.h"
#include "text/safe_text.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lm::app {

using text::SafeFor;
using text::safeText;

// Appends one field: made safe as safeText(SafeFor::CsvField) says; a text a
// spreadsheet would take for a formula (one that begins with =, +, -, @, a
// tab or a carriage return and is not a plain number) gets a leading ' so
// that it opens as text; a field with a comma, quote, line break or tab is
// quoted.
void appendCsvField(std::string& out, std::string_view utf8);

// Appends one record: each field as appendCsvField writes it (an absent one
// empty), separated by commas, and the line end CRLF.
void appendCsvRecord(std::string& out, std::span<const std::optional<std::string>> fields);

// Appends the header record: the column names, as appendCsvRecord writes them.
void appendCsvHeader(std::string& out, std::span<const char* const> names);

std::string tableAsCsv(const table::LinkTable& table);

// Written before the CSV for spreadsheets, which read a file without it in
// the system's code page (--print --bom, the window's export).
inline const std::string CsvByteOrderMark = "\xEF\xBB\xBF";

} // namespace lm::app
