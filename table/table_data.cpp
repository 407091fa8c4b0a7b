/*
 * Keeps the table's contents: a little-endian property block, one height per row, one width per
 * column, and rows that store cells only up to the last one set. A cell's flags come from its
 * stored record when one exists. Otherwise defaultFlags derives them, taking the header flag from
 * the header counts and the merged flag from the row's merged column spans. cell() creates missing
 * cells on demand and fills the gap with those default flags, so stored and derived flags agree.
 */
#include "table/table_data.h"

#include <algorithm>
#include <cstring>

namespace lm::table {

TableData::TableData() {
    const std::pair<int, std::int32_t> initial[] = {
        {prop::RowCount, 1},
        {prop::ColCount, 12},
        {prop::HeadRowCount, 1},
        {prop::HeadColCount, 1},
        {prop::DefaultRowHeight, 20},
        {prop::DefaultColWidth, 67},
        {prop::LineColor, 0xC0C0C0},
        {prop::BkColor, 0xFFFFFF},
        {prop::TextColor, 0},
        {prop::LightColor, 0xFF0000},
        {prop::LineType, 3},
        {prop::IsResizeHeight, 1},
        {prop::IsResizeWidth, 1},
        {prop::IsEdit, 1},
        {56, 1}, // print dialog shown before printing
        {60, 0}, // block selection
        {64, 1}, // print button of the print preview
        {72, 1},
        {76, 0xFFFFFF},
        {80, 0xFFFFFF},
        {436, 60},
        {440, 60},
        {444, 40},
        {448, 40},
        {452, 20},
        {456, 20},
        {460, 20},
    };
    // The vectors below match the RowCount of 1, ColCount of 12 and default sizes of 20 and 67 set
    // here. rowCount and columnCount come from these vectors, not from the block.
    for (auto [offset, value] : initial)
        setProperty(offset, value);
    rowHeights.assign(1, 20);
    columnWidths.assign(12, 67);
    rows.resize(1);
}

std::int32_t PropertyBlock::property(int offset) const {
    // Least significant byte first: bytes 01 02 00 00 at offset give 0x0201, which is 513.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | properties[offset + i];
    return static_cast<std::int32_t>(v);
}

void PropertyBlock::setProperty(int offset, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        properties[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

bool TableData::isHeaderCell(int row, int column) const {
    return inHeader(row, column, property(prop::HeadRowCount), property(prop::HeadColCount));
}

std::uint32_t TableData::defaultFlags(int row, int column) const {
    // Example with one header row and one header column: (0,5) and (3,0) are header cells, (3,5)
    // is not.
    std::uint32_t flags = isHeaderCell(row, column) ? HeaderFlag : 0;
    // A row outside the table has no merged spans, so it gets only the header test.
    if (row >= 0 && row < rowCount())
        for (auto [first, last] : rows[row].mergedColumns)
            if (column >= first && column <= last) {
                flags |= MergedFlag;
                break;
            }
    return flags;
}

const Cell* TableData::findCell(int row, int column) const {
    if (!contains(row, column)) return nullptr;
    const auto& cells = rows[row].cells;
    return static_cast<std::size_t>(column) < cells.size() ? &cells[column] : nullptr;
}

Cell& TableData::cell(int row, int column) {
    auto& cells = rows[row].cells;
    // A row with content usually fills most columns: grow once, unless room
    // was made when the row was added.
    if (cells.capacity() <= static_cast<std::size_t>(column))
        cells.reserve(std::max<std::size_t>(column + 1, column > 0 ? columnWidths.size() : 1));
    // Fills every missing cell up to column, each with the default flags of its own index, so a
    // filler reads back just as flags() reported it before it was stored.
    while (cells.size() <= static_cast<std::size_t>(column)) {
        Cell c;
        c.flags = defaultFlags(row, static_cast<int>(cells.size()));
        cells.push_back(std::move(c));
    }
    return cells[column];
}

std::uint32_t TableData::flags(int row, int column) const {
    const Cell* c = findCell(row, column);
    // Stored flags win; missing cells report what cell() would give them on creation.
    return c ? c->flags : defaultFlags(row, column);
}

} // namespace lm::table
