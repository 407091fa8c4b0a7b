/*
 * Turns UTF-8 texts into CSV fields and records, and the link table's snapshot into one record per
 * row. tableAsCsv converts each cell from GBK and fills a field list that appendCsvRecord joins
 * with commas. Each field passes through appendCsvField, which makes it safe, guards a
 * formula-like start and quotes only when needed.
 */
#include "app/csv.h"

#include "text/codec.h"

#include <vector>

namespace lm::app {
namespace {

// "-12", "+3.5": a number a spreadsheet reads as a number, never a formula.
bool isPlainNumber(std::string_view field) {
    // A sign is dropped first, so "-" alone leaves an empty whole part and is no number, and "+3."
    // leaves an empty fraction and is no number either.
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
    const auto point = field.find('.');
    const std::string_view whole = field.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : field.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(whole) && digits(fraction);
}

} // namespace

void appendCsvField(std::string& out, std::string_view utf8) {
    std::string field = safeText(utf8, SafeFor::CsvField);
    // The rule OWASP gives against CSV injection.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
        !isPlainNumber(field))
        field.insert(0, 1, '\'');
    // Example: say "hi" is written as "say ""hi""", with each inner quote doubled inside the outer
    // quotes.
    if (field.find_first_of(",\"\r\n\t") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvRecord(std::string& out, std::span<const std::optional<std::string>> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        if (fields[i]) appendCsvField(out, *fields[i]);
    }
    out += "\r\n";
}

void appendCsvHeader(std::string& out, std::span<const char* const> names) {
    const std::vector<std::optional<std::string>> fields(names.begin(), names.end());
    appendCsvRecord(out, fields);
}

std::string tableAsCsv(const table::LinkTable& table) {
    const table::TableData data = table.snapshot();
    std::string out;
    std::vector<std::optional<std::string>> fields;
    for (int r = 0; r < data.rowCount(); ++r) {
        // Every record is reset to all absent, so a missing cell gives an empty field and each
        // record has columnCount fields even when a row's cells are sparse.
        fields.assign(static_cast<std::size_t>(data.columnCount()), std::nullopt);
        for (int c = 0; c < data.columnCount(); ++c)
            if (const table::Cell* cell = data.findCell(r, c))
                fields[static_cast<std::size_t>(c)] = text::toUtf8(cell->text);
        appendCsvRecord(out, fields);
    }
    return out;
}

} // namespace lm::app
