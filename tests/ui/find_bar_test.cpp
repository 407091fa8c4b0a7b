// The find bar over the table: what typing, Enter and Esc do in it.
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/main_window.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;

// Ctrl+F over 2,000 rows: typing goes to the first match, Enter to the
// next and round the end; the found cell has the focus and is on screen,
// and Esc closes the bar, not the window.
TEST(FindBar, FindsAcross2000RowsAndShowsTheFoundCell) {
    WindowTest t;
    t.open();
    t.addRows(2000);
    for (int r = 1; r <= 2000; ++r)
        t.table.setCellText(r, col::Domain, "site" + std::to_string(r) + ".example");
    t.table.setCellText(1800, col::Domain, "QingSong.example");
    t.table.setCellText(1950, col::Target, "http://qingsong.example/links");
    t.table.setCellText(1500, col::SiteName, lm::text::gbk("青松网络"));
    auto& view = t.window->tableView();
    view.applyTableChanges();

    QTest::keyClick(t.window.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = t.control<QLineEdit>("查找框");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(eventually([&] { return field->isVisible() && field->hasFocus(); }));
    const auto shows = [&](int row, int column) {
        return t.table.focusCell() == std::pair(row, column) &&
               view.viewport()->rect().contains(view.cellRect(row, column));
    };
    QTest::keyClicks(field, "qingsong");
    EXPECT_TRUE(shows(1800, col::Domain));
    EXPECT_EQ(t.control<QLabel>("查找结果")->text(), "1/2");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(shows(1950, col::Target));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(shows(1800, col::Domain)) << "round the end";
    field->clear();
    QInputMethodEvent typed; // Chinese arrives from the input method
    typed.setCommitString(utf8("青松"));
    QApplication::sendEvent(field, &typed);
    EXPECT_TRUE(shows(1500, col::SiteName));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(t.window->isVisible());
}

} // namespace
