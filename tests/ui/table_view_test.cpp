// The table view: focus, in-place editing, dividers, scrolling and changes
// made by other threads.
#include "table/table_data.h"
#include "text/codec.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <thread>

using namespace lm::testsupport;
using lm::text::gbk;
namespace col = lm::table::col;

namespace {

struct TableViewTest : ::testing::Test, WindowTest {
    lm::ui::TableView* view = nullptr;
    void SetUp() override {
        open();
        addRows(3);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                table.setCellText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
        view = &window->tableView();
    }
    QString editorText() const {
        return static_cast<QPlainTextEdit*>(view->editor())->toPlainText();
    }
};

TEST_F(TableViewTest, AClickOnAHeaderCellFocusesTheNearestDataCell) {
    struct Case {
        int row, column;
        std::pair<int, int> focus;
    };
    for (const Case& c :
         {Case{0, 3, {1, 3}}, Case{2, 0, {2, 1}}, Case{0, 0, {1, 1}}, Case{3, 4, {3, 4}}}) {
        clickCell(*view, c.row, c.column);
        EXPECT_EQ(table.focusCell(), c.focus) << c.row << "," << c.column;
    }
}

TEST_F(TableViewTest, EditingStartsFromTheFocusCellInFourWays) {
    struct Case {
        const char* way;
        std::function<void()> start;
        QString shown;
    };
    const Case cases[] = {
        {"double-click", [&] { doubleClickCell(*view, 2, 2); }, "r2c2"},
        {"click on the focus cell",
         [&] {
             clickCell(*view, 2, 2);
             clickCell(*view, 2, 2);
         },
         "r2c2"},
        {"typing",
         [&] {
             clickCell(*view, 2, 2);
             QTest::keyClicks(view, "x");
         },
         "x"},
        {"Enter",
         [&] {
             clickCell(*view, 2, 2);
             press(view, Qt::Key_Return);
         },
         "r2c2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        c.start();
        ASSERT_TRUE(view->isEditing());
        EXPECT_EQ(editorText(), c.shown);
        EXPECT_EQ(table.focusCell(), std::pair(2, 2)) << "Enter never moves the focus";
        press(view->editor(), Qt::Key_Escape);
        EXPECT_FALSE(view->isEditing());
    }
    // A single click on a cell without the focus only focuses it.
    clickCell(*view, 3, 3);
    EXPECT_FALSE(view->isEditing());
}

TEST_F(TableViewTest, EveryWayOfEndingAnEditStoresTheTextExceptEsc) {
    struct Case {
        const char* way;
        std::function<void()> end;
        bool stored;
    };
    const Case cases[] = {
        {"Enter", [&] { press(view->editor(), Qt::Key_Return); }, true},
        {"Tab", [&] { press(view->editor(), Qt::Key_Tab); }, true},
        {"click elsewhere", [&] { clickCell(*view, 3, 4); }, true},
        {"click on a button", [&] { click(control("加入行按钮")); }, true},
        {"Esc", [&] { press(view->editor(), Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        table.setCellText(1, 1, "old");
        doubleClickCell(*view, 1, 1);
        ASSERT_TRUE(view->isEditing());
        QTest::keyClicks(view->editor(), "+new");
        // Each end of an edit saves, Esc included.
        EXPECT_TRUE(savesTheTable(c.end));
        EXPECT_FALSE(view->isEditing());
        EXPECT_EQ(table.cellText(1, 1), c.stored ? "old+new" : "old");
    }
}

TEST_F(TableViewTest, CtrlEnterPutsALineBreakIntoTheText) {
    doubleClickCell(*view, 1, 3);
    QTest::keyClicks(view->editor(), "a");
    press(view->editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(view->editor(), "b");
    EXPECT_TRUE(view->isEditing());
    press(view->editor(), Qt::Key_Return);
    EXPECT_EQ(table.cellText(1, 3), "r1c3a\r\nb");
}

TEST_F(TableViewTest, ChineseFromAnInputMethodIsStoredAsGbkAndUntouchedBytesStay) {
    // Text composed with an input method starts the edit like a typed key.
    clickCell(*view, 1, 2);
    QInputMethodEvent composed;
    composed.setCommitString(utf8("友情"));
    QApplication::sendEvent(view, &composed);
    ASSERT_TRUE(view->isEditing());
    QInputMethodEvent more;
    more.setCommitString(utf8("链接"));
    QApplication::sendEvent(view->editor(), &more);
    press(view->editor(), Qt::Key_Return);
    EXPECT_EQ(table.cellText(1, 2), gbk("友情链接"));

    // Bytes that are not GB18030 show as U+FFFD; an edit that changes nothing
    // must not write the replacement characters back.
    const std::string odd = "\x81\x20"
                            "abc\xFF";
    table.setCellText(2, 2, odd);
    doubleClickCell(*view, 2, 2);
    EXPECT_TRUE(editorText().contains(QChar(0xFFFD)));
    press(view->editor(), Qt::Key_Tab);
    EXPECT_EQ(table.cellText(2, 2), odd);
}

TEST_F(TableViewTest, HeaderCellsAreNotEditable) {
    doubleClickCell(*view, 0, 2);
    // The double-click reached the nearest data cell, never the header.
    EXPECT_EQ(table.cellText(0, 2), gbk("链接关键词"));
    if (view->isEditing()) press(view->editor(), Qt::Key_Escape);
    EXPECT_EQ(table.cellText(0, 2), gbk("链接关键词"));
}

TEST_F(TableViewTest, DraggingADividerResizesTheTableAndSavesItNotClicksIt) {
    window->statusLine().setText("before");
    QWindow* handle = window->windowHandle();
    auto at = [&](QPoint inViewport) {
        return handle->mapFromGlobal(view->viewport()->mapToGlobal(inViewport));
    };
    const QRect column1 = view->cellRect(0, 1);
    QTest::mousePress(handle, Qt::LeftButton, {}, at({column1.right() + 1, column1.center().y()}));
    QTest::mouseMove(handle, at({column1.right() + 31, column1.center().y()}));
    QTest::mouseRelease(handle, Qt::LeftButton, {},
                        at({column1.right() + 31, column1.center().y()}));
    EXPECT_EQ(table.columnWidth(1), 103 + 30);

    const QRect row2 = view->cellRect(2, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, at({row2.center().x(), row2.bottom() + 1}));
    QTest::mouseMove(handle, at({row2.center().x(), row2.bottom() - 40}));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at({row2.center().x(), row2.bottom() - 40}));
    EXPECT_EQ(table.rowHeight(2), 6) << "a dragged row keeps a height it can be grabbed by";
    EXPECT_EQ(status(), "before");
    // Each new size is in the file at once, not only with the next save.
    lm::table::LinkTable onDisk;
    ASSERT_TRUE(onDisk.load(dataFile("data.txt")));
    EXPECT_EQ(onDisk.columnWidth(1), 103 + 30);
    EXPECT_EQ(onDisk.rowHeight(2), 6);
    EXPECT_EQ(view->cellRect(0, 2).left(), view->cellRect(0, 1).right() + 1);
}

// The row numbers show whole however many rows there are; the heading
// column's width in the table file stays the one the table defines.
TEST(TableViewHeading, TheWidestRowNumberShowsWholeAndTheFileKeepsItsWidth) {
    for (const int rows : {9, 3000}) {
        SCOPED_TRACE(rows);
        WindowTest t;
        t.open();
        t.addRows(rows);
        auto& view = t.window->tableView();
        for (const int row : {rows, rows - 15, 1})
            EXPECT_FALSE(view.isTextCut(row, col::Heading)) << row;
        if (rows < 10) {
            EXPECT_EQ(view.cellRect(rows, col::Heading).width(), 31) << "as the table defines";
        } else {
            // The number is wider than the column the table defines.
            EXPECT_GT(QFontMetrics(view.font()).horizontalAdvance(QStringLiteral("2985")), 31 - 6);
        }
        ASSERT_TRUE(t.program->saveTable());
        lm::table::LinkTable onDisk;
        ASSERT_TRUE(onDisk.load(t.dataFile("data.txt")));
        EXPECT_EQ(onDisk.columnWidth(col::Heading), 31);
    }
}

TEST_F(TableViewTest, TheHeaderRowAndColumnStayWhileTheRestScrolls) {
    addRows(500);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->cellRect(0, 5).top(), 0);
    EXPECT_EQ(view->cellRect(400, 0).left(), 0);
    EXPECT_EQ(view->cellAt({5, 5}), std::pair(0, 0));
    // The last row ends at the viewport's bottom edge.
    const int last = table.rowCount() - 1;
    EXPECT_EQ(view->cellRect(last, 1).bottom() + 1, view->viewport()->height());
    EXPECT_EQ(view->cellAt({view->cellRect(0, 3).center().x(), view->viewport()->height() - 2}),
              std::pair(last, 3));
    // Keyboard moves bring the focus cell into view.
    clickCell(*view, last, 3);
    for (int i = 0; i < 300; ++i)
        press(view, Qt::Key_Up);
    const QRect focused = view->cellRect(table.cursorRow(), 3);
    EXPECT_EQ(table.cursorRow(), last - 300);
    EXPECT_GE(focused.top(), view->cellRect(0, 3).bottom());
}

TEST_F(TableViewTest, ChangesFromOtherThreadsAreShownInOneRefresh) {
    int paints = 0;
    struct PaintCounter : QObject {
        int& n;
        explicit PaintCounter(int& count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } counter(paints);
    QApplication::processEvents();
    view->viewport()->installEventFilter(&counter);

    // The window's thread runs no events while the worker changes the table.
    std::thread worker([this] {
        for (int i = 0; i < 200; ++i) {
            table.appendPartnerRow();
            table.setCellText(table.rowCount() - 1, 4, "partner" + std::to_string(i));
        }
        table.setFocusCell(2, 2);
    });
    worker.join();
    EXPECT_TRUE(eventually([&] { return paints > 0; }));
    QApplication::processEvents();
    EXPECT_LE(paints, 2);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    view->removeEventFilter(&counter);

    // A save on another thread clears the focus the view shows.
    std::thread saver([this] { EXPECT_TRUE(program->saveTable()); });
    saver.join();
    QApplication::processEvents();
    EXPECT_EQ(table.focusCell(), std::pair(-1, -1));
}

TEST_F(TableViewTest, TheFocusCellIsFramedAndWrittenInBlue) {
    clickCell(*view, 2, 2);
    QImage picture = view->viewport()->grab().toImage();
    const QRect cell = view->cellRect(2, 2);
    EXPECT_EQ(QColor(picture.pixel(cell.topLeft())), QColor(0, 0, 255));
    EXPECT_EQ(QColor(picture.pixel(cell.center().x(), cell.bottom() - 1)), QColor(0, 0, 255));
    // Other cells: white with grey grid lines.
    const QRect other = view->cellRect(3, 3);
    EXPECT_EQ(QColor(picture.pixel(other.right() - 2, other.top() + 2)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(picture.pixel(other.right(), other.center().y())), QColor(192, 192, 192));
    const QRect header = view->cellRect(0, 3);
    EXPECT_EQ(QColor(picture.pixel(header.right() - 2, header.top() + 2)),
              window->palette().color(QPalette::Button));
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

// A save clears the focus cell; from then on no key chooses a cell for the
// user: the edit of row 3's domain ends with Enter, and Down, the other
// moving keys and typing change no cell until the user clicks one.
TEST_F(TableViewTest, WithoutAFocusCellNoKeyMovesOrEdits) {
    clickCell(*view, 3, 4);
    QTest::keyClicks(view, "p");
    ASSERT_TRUE(view->isEditing());
    QTest::keyClicks(view->editor(), "3");
    press(view->editor(), Qt::Key_Return);
    ASSERT_EQ(table.cellText(3, 4), "p3");
    ASSERT_EQ(table.focusCell(), std::pair(-1, -1)) << "the save cleared the focus";
    const auto texts = [&] {
        std::vector<std::string> all;
        for (int r = 0; r < table.rowCount(); ++r)
            for (int c = 0; c < table.columnCount(); ++c)
                all.push_back(table.cellText(r, c));
        return all;
    };
    const auto before = texts();
    for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageDown,
                          Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End, Qt::Key_Tab}) {
        view->setFocus();
        press(view, key);
        EXPECT_EQ(table.focusCell(), std::pair(-1, -1)) << key;
        QTest::keyClicks(view, "x");
        EXPECT_FALSE(view->isEditing()) << key;
    }
    EXPECT_EQ(texts(), before) << "no cell changed";
    // With a focus cell, keys move it as before.
    clickCell(*view, 1, 1);
    press(view, Qt::Key_Down);
    EXPECT_EQ(table.focusCell(), std::pair(2, 1));
}

} // namespace
