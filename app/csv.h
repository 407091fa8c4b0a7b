// The command line's CSV: UTF-8, RFC 4180 quoting, one record per row; and
// the link table in it. Also what makes any text from a page or a user safe
// for the terminal, the CSV and the JSON the program writes.
#pragma once

#include "table/link_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lm::app {

// Where a text from a page or a user goes.
enum class SafeFor {
    // Standard output and standard error, a terminal perhaps: every C0
    // control, DEL and C1 control is shown escaped, so that no partner page
    // can clear, retitle or rewrite the user's terminal: \n, \r, \t and
    // \xNN (\x1b, \x7f) for C0 and DEL, \uNNNN (\u009b) for C1. A backslash
    // stays as it is.
    Terminal,
    // A CSV field: each of them becomes U+FFFD except line feed, carriage
    // return and tab, which a cell may hold and which stay in the quoted
    // field (appendCsvField quotes it).
    CsvField,
    // The inside of a JSON string: " and \ escaped, and each of them as
    // JSON escapes it (\n, \r, \t, \u001b, \u007f, \u009b).
    JsonString,
};

// The one rule for the program's outputs: `utf8` made safe for `where`;
// ill-formed UTF-8 becomes U+FFFD first.
std::string safeText(std::string_view utf8, SafeFor where);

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
