#include "app/csv.h"

#include "text/codec.h"

#include <cstdio>
#include <vector>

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

// A C1 control in UTF-8: C2 80 to C2 9F.
bool isC1At(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void appendCodeEscape(std::string& out, const char* form, unsigned code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, code);
    out += escaped;
}

} // namespace

std::string safeText(std::string_view utf8, SafeFor where) {
    const std::string valid = text::validUtf8(utf8);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const bool c1 = isC1At(valid, i);
        if (c >= 0x20 && c != 0x7F && !c1) {
            if (where == SafeFor::JsonString && (c == '"' || c == '\\')) out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        const unsigned code = c1 ? static_cast<unsigned char>(valid[++i]) : c;
        const bool lineOrTab = code == '\n' || code == '\r' || code == '\t';
        switch (where) {
        case SafeFor::CsvField:
            out += lineOrTab ? std::string(1, static_cast<char>(code)) : "\xEF\xBF\xBD";
            break;
        case SafeFor::Terminal:
        case SafeFor::JsonString:
            if (lineOrTab)
                out += code == '\n' ? "\\n" : code == '\r' ? "\\r" : "\\t";
            else if (where == SafeFor::JsonString || c1)
                appendCodeEscape(out, "\\u%04x", code);
            else
                appendCodeEscape(out, "\\x%02x", code);
            break;
        }
    }
    return out;
}

void appendCsvField(std::string& out, std::string_view utf8) {
    std::string field = safeText(utf8, SafeFor::CsvField);
    // The rule OWASP gives against CSV injection.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
        !isPlainNumber(field))
        field.insert(0, 1, '\'');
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
        fields.assign(static_cast<std::size_t>(data.columnCount()), std::nullopt);
        for (int c = 0; c < data.columnCount(); ++c)
            if (const table::Cell* cell = data.findCell(r, c))
                fields[static_cast<std::size_t>(c)] = text::toUtf8(cell->text);
        appendCsvRecord(out, fields);
    }
    return out;
}

} // namespace lm::app
