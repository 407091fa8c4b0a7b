#include "app/csv.h"

#include "text/codec.h"

namespace lm::app {
namespace {

// "-12", "+3.5": a number a spreadsheet reads as a number, never a formula.
bool isPlainNumber(std::string_view field) {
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
    std::string field = text::validUtf8(utf8);
    // The rule OWASP gives against CSV injection.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
        !isPlainNumber(field))
        field.insert(0, 1, '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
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

std::string tableAsCsv(const table::LinkTable& table) {
    const table::TableData data = table.snapshot();
    std::string out;
    for (int r = 0; r < data.rowCount(); ++r) {
        for (int c = 0; c < data.columnCount(); ++c) {
            if (c > 0) out += ',';
            const table::Cell* cell = data.findCell(r, c);
            if (cell) appendCsvField(out, text::toUtf8(cell->text));
        }
        out += "\r\n";
    }
    return out;
}

} // namespace lm::app
