#include "support/table_file_builder.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <fstream>

using lm::table::LinkTable;
using lm::table::TableChange;
using lm::text::gbk;

namespace {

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

TEST(LinkTable, DeletedRowsMoveLaterRowsUpWithoutRenumbering) {
    LinkTable table;
    for (int i = 0; i < 3; ++i)
        table.appendRow(std::to_string(table.rowCount()));
    EXPECT_EQ(table.cellText(3, 0), "3");
    EXPECT_TRUE(table.deleteRow(1));
    EXPECT_EQ(table.cellText(1, 0), "2");
    EXPECT_EQ(table.cellText(2, 0), "3");
    table.appendRow(std::to_string(table.rowCount()));
    EXPECT_EQ(table.cellText(3, 0), "3");
    EXPECT_FALSE(table.deleteRow(0)); // the header row stays
    EXPECT_FALSE(table.deleteRow(4));
    EXPECT_EQ(table.rowCount(), 4);
}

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
    EXPECT_FALSE(table.isUpdatable(9));
}

struct UpdatableCase {
    std::string target, domain;
    bool updatable;
};

class Completeness : public testing::TestWithParam<UpdatableCase> {};

TEST_P(Completeness, NeedsTargetOrDomainLongerThanTwoBytes) {
    LinkTable table;
    table.appendRow("1");
    table.setCellText(1, 1, GetParam().target);
    table.setCellText(1, 2, "keyword is not tested");
    table.setCellText(1, 4, GetParam().domain);
    EXPECT_EQ(table.isUpdatable(1), GetParam().updatable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Completeness,
    testing::Values(UpdatableCase{"ab", "", false}, UpdatableCase{"abc", "", true},
                    UpdatableCase{"", gbk("网"), false}, UpdatableCase{"", gbk("网站"), true},
                    UpdatableCase{"ab", "cd", false}, UpdatableCase{"", "", false}));

TEST(LinkTable, OnlyUserEditsThatChangeADataCellMarkItChanged) {
    LinkTable table;
    table.appendRow("1");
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

TEST(LinkTable, FocusMovesToTheNearestDataCellAndEverySaveClearsIt) {
    lm::testsupport::TempDir dir;
    LinkTable table;
    table.setFocusCell(0, 0);
    EXPECT_EQ(table.cursorRow(), -1); // no partner row to move to
    table.appendRow("1");
    table.appendRow("2");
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

TEST(LinkTable, ListenersAreCalledOutsideTheLock) {
    LinkTable table;
    std::vector<TableChange::Kind> seen;
    table.subscribe([&](const TableChange& change) {
        seen.push_back(change.kind);
        (void)table.rowCount(); // would deadlock if called under the lock
    });
    table.appendRow("1");
    table.setCellText(1, 1, "x");
    table.setColumnWidth(1, 80);
    table.setFocusCell(1, 1);
    EXPECT_EQ(seen, (std::vector{TableChange::Kind::Rows, TableChange::Kind::Cell,
                                 TableChange::Kind::Sizes, TableChange::Kind::Focus}));
}

TEST(LinkTable, NoSaveAfterSavingStopped) {
    lm::testsupport::TempDir dir;
    LinkTable table;
    table.stopSaving();
    EXPECT_FALSE(table.save(dir / "data.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data.txt"));
}

} // namespace

namespace {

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
