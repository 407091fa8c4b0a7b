/*
 * Tests LinkTable's fresh state: one header row, twelve columns and default sizes.
 * applyColumnLayout supplies fixed GBK headings and per-column widths. Other tests cover row
 * deletion, writes outside the table, changed flags, focus, listeners, and loading and saving
 * files built with TableFileBuilder. Order matters in several places: header texts appear only
 * after applyColumnLayout, every save resets the focus, and stopSaving makes later saves fail.
 */
#include "support/table_file_builder.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

using lm::table::LinkTable;
using lm::table::TableChange;
using lm::text::gbk;

namespace {

// Before the layout, column 7 already reports 67, the default width. After applyColumnLayout each
// column takes its own width from the list below.
TEST(LinkTable, StartsWithTheHeaderRowAndTwelveColumns) {
    LinkTable table;
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnCount(), 12);
    EXPECT_EQ(table.cursorRow(), -1);
    EXPECT_EQ(table.rowHeight(0), 20);
    EXPECT_EQ(table.columnWidth(7), 67);
    table.applyColumnLayout();
    EXPECT_EQ(table.cellText(0, 0), gbk("序列"));
    EXPECT_EQ(table.cellText(0, 11), gbk("质量度"));
    const int widths[] = {31, 103, 100, 100, 103, 67, 67, 67, 67, 67, 67, 56};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(table.columnWidth(c), widths[c]) << c;
}

// Column 0 of an appended row holds its sequence number as text. After row 1 is deleted, rows keep
// their numbers, so "2" and "3" move up. The next append lands at index 3 and is also numbered
// "3", which leaves two rows reading "3".
TEST(LinkTable, DeletedRowsMoveLaterRowsUpWithoutRenumbering) {
    LinkTable table;
    for (int i = 0; i < 3; ++i)
        table.appendPartnerRow();
    EXPECT_EQ(table.cellText(3, 0), "3");
    EXPECT_TRUE(table.deleteRow(1));
    EXPECT_EQ(table.cellText(1, 0), "2");
    EXPECT_EQ(table.cellText(2, 0), "3");
    table.appendPartnerRow();
    EXPECT_EQ(table.cellText(3, 0), "3");
    EXPECT_FALSE(table.deleteRow(0)); // the header row stays
    EXPECT_FALSE(table.deleteRow(4));
    EXPECT_EQ(table.rowCount(), 4);
}

// Every field of an appearance, in order, for one comparison that prints both.
auto fieldsOf(const lm::table::TableAppearance& a) {
    // The fields follow the order TableAppearance declares, so the braced expected values below
    // line up with them.
    return std::tuple(a.headRows, a.headColumns, a.defaultRowHeight, a.defaultColumnWidth,
                      a.lineColour, a.cellColour, a.textColour, a.focusColour, a.lineType,
                      a.resizeRows, a.resizeColumns, a.editable);
}

void expectAppearance(const lm::table::TableAppearance& actual,
                      const lm::table::TableAppearance& expected) {
    EXPECT_EQ(fieldsOf(actual), fieldsOf(expected));
}

// The appearance the window draws with comes from the table file's property
// block; the header rows and columns it names are the header cells. Expected
// appearances in field order: head rows and columns, default row height and
// column width, line, cell, text and focus colours, line type, resizable rows
// and columns, editable.
TEST(LinkTable, AppearanceAndHeaderCellsFollowTheTableFile) {
    LinkTable table;
    // The defaults are one head row and one head column. That makes row 0 and column 0 header
    // cells, for example (0,5) and (3,0), while (1,1) is a data cell.
    expectAppearance(table.appearance(),
                     {1, 1, 20, 67, 0xC0C0C0, 0xFFFFFF, 0, 0xFF0000, 3, true, true, true});
    EXPECT_TRUE(table.isHeaderCell(0, 5));
    EXPECT_TRUE(table.isHeaderCell(3, 0));
    EXPECT_FALSE(table.isHeaderCell(1, 1));

    lm::testsupport::TableFileBuilder b;
    // Each pair is a byte offset into the property block and an int32 value, 4 bytes apart from
    // offset 8 to offset 52, in the field order given above. For example, 44→0, 48→1 and 52→0
    // become resizeRows false, resizeColumns true and editable false.
    const std::pair<int, std::int32_t> properties[] = {
        {8, 2},         {12, 0},        {16, 25}, {20, 80}, {24, 0x112233}, {28, 0x445566},
        {32, 0x778899}, {36, 0xAABBCC}, {40, 1},  {44, 0},  {48, 1},        {52, 0}};
    for (auto [offset, value] : properties)
        b.setProperty(offset, value);
    b.rowHeights = {25, 25, 25};
    b.headerRow({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"});
    ASSERT_TRUE(table.loadBytes(b.build()));
    const auto loaded = table.appearance();
    expectAppearance(loaded,
                     {2, 0, 25, 80, 0x112233, 0x445566, 0x778899, 0xAABBCC, 1, false, true, false});
    // With two head rows and no head column, (1,5) is a header cell and (2,0) is not. The
    // appearance copy returned earlier gives the same answers as the table.
    EXPECT_TRUE(table.isHeaderCell(1, 5));
    EXPECT_FALSE(table.isHeaderCell(2, 0));
    EXPECT_EQ(loaded.isHeaderCell(1, 5), table.isHeaderCell(1, 5));
    EXPECT_EQ(loaded.isHeaderCell(2, 0), table.isHeaderCell(2, 0));
}

// Out-of-range rows and columns, negative indices and negative widths are ignored: nothing is
// stored, and column 1 keeps the 67 default.
TEST(LinkTable, ReadsAndWritesOutsideTheTableAreHarmless) {
    LinkTable table;
    table.setCellText(5, 1, "x");
    table.setCellText(0, 12, "x");
    table.setCellText(-1, -1, "x");
    table.setColumnWidth(12, 50);
    table.setColumnWidth(1, -5);
    EXPECT_EQ(table.cellText(5, 1), "");
    EXPECT_EQ(table.cellText(-1, 0), "");
    EXPECT_EQ(table.columnWidth(1), 67);
}

// setCellText is a program write and sets no flag. editCellText sets 0x20 only when the text
// actually changes. On a cell in the head column it changes neither the text nor the 0x10 that the
// appended row already carries there.
TEST(LinkTable, OnlyUserEditsThatChangeADataCellMarkItChanged) {
    LinkTable table;
    table.appendPartnerRow();
    table.setCellText(1, 5, "program");
    EXPECT_EQ(table.cellFlags(1, 5), 0u);
    table.editCellText(1, 1, "");
    EXPECT_EQ(table.cellFlags(1, 1), 0u); // nothing changed
    table.editCellText(1, 1, "typed");
    EXPECT_EQ(table.cellFlags(1, 1), 0x20u);
    table.editCellText(1, 0, "heading"); // header cells are not editable
    EXPECT_EQ(table.cellText(1, 0), "1");
    EXPECT_EQ(table.cellFlags(1, 0), 0x10u);
}

// With only the header row, setFocusCell(0,0) leaves no cursor. Once partner rows exist, it moves
// the focus to (1,1), the nearest data cell. Deleting row 1 while the cursor is on row 2 moves the
// cursor to row 1 with its row. A successful save and a save that fails (missing directory) both
// reset the cursor to -1.
TEST(LinkTable, FocusMovesToTheNearestDataCellAndEverySaveClearsIt) {
    lm::testsupport::TempDir dir;
    LinkTable table;
    table.setFocusCell(0, 0);
    EXPECT_EQ(table.cursorRow(), -1); // no partner row to move to
    table.appendPartnerRow();
    table.appendPartnerRow();
    table.setFocusCell(0, 0);
    EXPECT_EQ(table.focusCell(), std::make_pair(1, 1));
    table.setFocusCell(2, 3);
    EXPECT_EQ(table.cursorRow(), 2);
    table.deleteRow(1);
    EXPECT_EQ(table.cursorRow(), 1);
    EXPECT_TRUE(table.save(dir / "data.txt"));
    EXPECT_EQ(table.cursorRow(), -1);
    table.setFocusCell(1, 1);
    EXPECT_FALSE(table.save(dir / "missing" / "data.txt"));
    EXPECT_EQ(table.cursorRow(), -1);
}

// A load keeps the header texts stored in the file. applyColumnLayout then replaces them with its
// fixed GBK headings.
TEST(LinkTable, LoadedHeaderTextsAreReplacedByTheColumnLayout) {
    lm::testsupport::TableFileBuilder b;
    b.headerRow({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
    lm::testsupport::TempDir dir;
    const std::string bytes = b.build();
    std::ofstream(dir / "data.txt", std::ios::binary).write(bytes.data(), bytes.size());
    LinkTable table;
    ASSERT_TRUE(table.load(dir / "data.txt"));
    EXPECT_EQ(table.cellText(0, 1), "b");
    table.applyColumnLayout();
    EXPECT_EQ(table.cellText(0, 1), gbk("链接对象"));
}

// The four calls produce exactly one change each, reported in call order as Rows, Cell, Sizes,
// Focus.
TEST(LinkTable, ListenersAreCalledOutsideTheLock) {
    LinkTable table;
    std::vector<TableChange::Kind> seen;
    table.subscribe([&](const TableChange& change) {
        seen.push_back(change.kind);
        (void)table.rowCount(); // would deadlock if called under the lock
    });
    table.appendPartnerRow();
    table.setCellText(1, 1, "x");
    table.setColumnWidth(1, 80);
    table.setFocusCell(1, 1);
    EXPECT_EQ(seen, (std::vector{TableChange::Kind::Rows, TableChange::Kind::Cell,
                                 TableChange::Kind::Sizes, TableChange::Kind::Focus}));
}

// After stopSaving, save returns false and creates no file at the path.
TEST(LinkTable, NoSaveAfterSavingStopped) {
    lm::testsupport::TempDir dir;
    LinkTable table;
    table.stopSaving();
    EXPECT_FALSE(table.save(dir / "data.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data.txt"));
}

} // namespace

namespace {

// The builder is given no rows and two column widths, so the loaded table has zero rows.
// applyColumnLayout adds the header row and pads the table to twelve columns while keeping the
// loaded width 103 for column 1. The result saves and then loads back.
TEST(LinkTable, ColumnLayoutGivesANarrowLoadedTableTheHeaderRowAndTwelveColumns) {
    lm::testsupport::TableFileBuilder b;
    b.rowHeights = {};
    b.columnWidths = {31, 103};
    std::string bytes = b.build();
    bytes.resize(600, '\0'); // a reader needs 540 bytes at least
    lm::testsupport::TempDir dir;
    std::ofstream(dir / "data.txt", std::ios::binary).write(bytes.data(), bytes.size());
    LinkTable table;
    ASSERT_TRUE(table.load(dir / "data.txt"));
    EXPECT_EQ(table.rowCount(), 0);
    table.applyColumnLayout();
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnCount(), 12);
    EXPECT_EQ(table.cellText(0, 11), gbk("质量度"));
    EXPECT_EQ(table.columnWidth(1), 103);
    ASSERT_TRUE(table.save(dir / "data.txt"));
    LinkTable reloaded;
    EXPECT_TRUE(reloaded.load(dir / "data.txt"));
}

} // namespace
