// What makes any text from a page or a user safe for where the program
// writes it: the terminal, a CSV field, a JSON string (the command line's
// outputs, the alerts' webhook and mail).
#pragma once

#include <string>
#include <string_view>

namespace lm::text {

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

} // namespace lm::text
