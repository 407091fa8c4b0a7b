// The link table's contents: what the table file keeps of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lm::table {

// Offsets of the 32-bit fields of the property block.
namespace prop {
inline constexpr int RowCount = 0, ColCount = 4, HeadRowCount = 8, HeadColCount = 12,
                     DefaultRowHeight = 16, DefaultColWidth = 20, LineColor = 24, BkColor = 28,
                     TextColor = 32, LightColor = 36, LineType = 40, IsResizeHeight = 44,
                     IsResizeWidth = 48, IsEdit = 52, ColumnTypeCount = 84, MergedCount = 88,
                     CellCount = 92, FontCount = 96, FirstAttributeCount = 100, FlagCount = 124,
                     FormulaCount = 128, TotalCount = 132;
inline constexpr std::size_t BlockSize = 464;
} // namespace prop

// Cell flag bits.
inline constexpr std::uint32_t FocusFlag = 0x01, SelectedFlag = 0x02, HeaderFlag = 0x10,
                               ChangedFlag = 0x20, MergedFlag = 0x40;

// The six per-cell attributes the file keeps besides the flags, in section
// order: background, text colour, text format, diagonal, margin, password.
inline constexpr int AttributeKinds = 6;
// A colour of 0xFF000000 means "the table's colour".
inline constexpr std::int32_t TableColour = static_cast<std::int32_t>(0xFF000000u);
inline constexpr std::array<std::int32_t, AttributeKinds> AttributeDefaults = {
    TableColour, TableColour, 0x824, 0, 9, 0};

// Features the link table never uses itself but keeps for files that hold them.
struct CellExtras {
    std::int32_t check = 0;
    std::string picture;
    std::optional<std::array<char, 60>> font;
    std::array<std::int32_t, AttributeKinds> attributes = AttributeDefaults;
};

struct Cell {
    std::string text;
    std::uint32_t flags = 0;
    std::shared_ptr<const CellExtras> extras; // null: all defaults
};

struct Row {
    // Cells up to the last one that was ever set; missing cells are empty with
    // default flags. Keeps memory proportional to content, not to the
    // declared column count.
    std::vector<Cell> cells;
    // Columns [first, last] whose cells a merged range covers without being
    // its master: their default flags include the merged flag. Kept per row
    // rather than per cell, so that a range over a wide table costs one entry
    // a row, and moves with its row.
    std::vector<std::pair<std::int32_t, std::int32_t>> mergedColumns;
};

// The property block as stored: 32-bit little-endian fields and two texts.
struct PropertyBlock {
    std::array<unsigned char, prop::BlockSize> properties{};

    std::int32_t property(int offset) const;
    void setProperty(int offset, std::int32_t value);
};

// Whether a cell lies in the header rows or the header columns.
inline bool inHeader(int row, int column, std::int32_t headRows, std::int32_t headColumns) {
    return row < headRows || column < headColumns;
}

struct TableData : PropertyBlock {
    TableData(); // the initial state: the header row, twelve columns

    std::vector<std::int32_t> rowHeights;   // one per row
    std::vector<std::int32_t> columnWidths; // one per column
    std::vector<Row> rows;                  // one per row

    // Records kept byte for byte and written back in their sections.
    std::vector<std::string> columnTypes; // each record with its list items
    std::vector<std::array<char, 24>> mergedRanges;
    std::vector<std::array<char, 16>> formulas;
    std::vector<std::array<char, 16>> totals;

    int rowCount() const { return static_cast<int>(rows.size()); }
    int columnCount() const { return static_cast<int>(columnWidths.size()); }
    bool contains(int row, int column) const {
        return row >= 0 && column >= 0 && row < rowCount() && column < columnCount();
    }
    bool isHeaderCell(int row, int column) const;

    // The cell as stored, or null when it holds only defaults.
    const Cell* findCell(int row, int column) const;
    // The cell, created with its default flags if missing. Inside the table only.
    Cell& cell(int row, int column);
    std::uint32_t flags(int row, int column) const;
    std::uint32_t defaultFlags(int row, int column) const;
};

} // namespace lm::table
