#include "app/csv.h"

#include "text/codec.h"

namespace lm::app {
namespace {

void appendField(std::string& out, const std::string& gbkText) {
    const std::string field = text::toUtf8(gbkText);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string tableAsCsv(const table::LinkTable& table) {
    const table::TableData data = table.snapshot();
    std::string out;
    for (int r = 0; r < data.rowCount(); ++r) {
        for (int c = 0; c < data.columnCount(); ++c) {
            if (c > 0) out += ',';
            const table::Cell* cell = data.findCell(r, c);
            if (cell) appendField(out, cell->text);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace lm::app
