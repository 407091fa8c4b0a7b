// The main window: its controls, its handlers and how it closes.
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_program.h"
#include "support/fake_web.h"
#include "support/files.h"
#include "support/partner_sites.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/table_data.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/link_strip.h"
#include "ui/publisher_links.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace lm::testsupport;
using lm::text::gbk;

namespace {

// The table as the next start would find it.
lm::table::TableData loaded(const std::filesystem::path& file) {
    // Loads the file into a fresh table and returns its snapshot, so the row counts checked
    // against it include the header row: a table with one added row loads as 2 rows.
    lm::table::LinkTable t;
    EXPECT_TRUE(t.load(file));
    return t.snapshot();
}

// The user's actions save at once, without a window: every action that
// changes the table is followed by a save, and its outcome is reported.
TEST(ProgramActions, EveryUserChangeIsSavedAtOnce) {
    // No window is opened here: the program is driven directly over a table and settings rooted in
    // the temporary folder.
    TempDir dir;
    const auto file = dir / "data" / "data.txt";
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    using Program = lm::ui::Program;
    // With no focus cell, the delete reports NoRow and nothing is written, which the next line
    // checks by the table file not existing yet.
    EXPECT_EQ(program.deleteFocusRow(), Program::Deleted::NoRow); // no focus
    EXPECT_FALSE(std::filesystem::exists(file));
    // The data folder is missing until now, so this is the first point at which a save can
    // succeed.
    std::filesystem::create_directories(dir / "data");
    // Adding a row saves at once; the file then loads as the header row plus the new row.
    EXPECT_EQ(program.addRow(), Program::Saved::Yes);
    EXPECT_EQ(loaded(file).rowCount(), 2);
    // Deleting needs a focus cell; row 1 is the only data row, so the file drops back to the
    // header alone.
    table.setFocusCell(1, 1);
    EXPECT_EQ(program.deleteFocusRow(), Program::Deleted::Yes);
    EXPECT_EQ(loaded(file).rowCount(), 1);
    EXPECT_EQ(program.addRow(), Program::Saved::Yes);
    table.setFocusCell(1, 1);
    // After this call the in-memory table still changes but every save fails, so each action below
    // reports a failed save.
    table.stopSaving(); // every later save fails
    EXPECT_EQ(program.deleteFocusRow(), Program::Deleted::NotSaved);
    // The delete still happened in memory: 2 rows became 1 even though the save failed.
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(program.addRow(), Program::Saved::Failed);
    EXPECT_EQ(program.saveUserChange(), Program::Saved::Failed);
    EXPECT_EQ(loaded(file).rowCount(), 2) << "the last save that succeeded";
}

// Returns an empty string when the snapshot has no cell at that position, so a missing cell and an
// empty cell compare the same.
std::string textOf(const lm::table::TableData& data, int row, int column) {
    const lm::table::Cell* cell = data.findCell(row, column);
    return cell ? cell->text : std::string();
}

// Checks each named control's geometry, visibility and shown text against fixed values, then the
// window's own title, size, flags, icon and place on the screen.
TEST(MainWindowLayout, EveryControlHasItsNamePlaceAndText) {
    WindowTest t;
    t.open();
    struct Expected {
        const char* name;
        QRect geometry;
        const char* text;
    };
    // A null text means only the place is checked; an empty string is still compared, as for the
    // delay box, whose current text starts empty.
    const Expected controls[] = {
        {"高级表格", {0, 0, 914, 350}, nullptr},
        {"分组框1", {0, 350, 392, 35}, "版权声明"},
        {"简单超文本框", {4, 15, 275, 14}, nullptr},
        {"状态编辑框", {295, 364, 90, 16}, "软件启动完成！"},
        {"延时标签", {396, 359, 56, 24}, "延时处理"},
        {"延迟组合框", {452, 361, 51, 20}, ""},
        {"说明按钮", {504, 356, 80, 30}, "使用说明"},
        {"加入行按钮", {586, 356, 80, 30}, "加入一行"},
        {"删除行按钮", {668, 356, 80, 30}, "删除选中"},
        {"更新选中按钮", {750, 356, 80, 30}, "更新选中"},
        {"更新全部按钮", {832, 356, 80, 30}, "更新全部"},
    };
    // SCOPED_TRACE puts the control's name in any failure message from this pass.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = t.control(c.name);
        // ASSERT stops this test here, because a missing control would make the next lines
        // dereference null.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_TRUE(w->isVisible());
        // Skips the text check for entries whose expected text is null.
        if (!c.text) continue;
        QString text;
        // Each qobject_cast yields null for a widget of another type, so at most one of these
        // branches sets the text to compare.
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        if (auto* d = qobject_cast<QComboBox*>(w)) text = d->currentText();
        EXPECT_EQ(text, utf8(c.text));
    }
    // The hypertext box belongs to the group box, the rest to the window.
    EXPECT_EQ(t.control("简单超文本框")->parentWidget(), t.control("分组框1"));
    // The balloon tip only has to exist as a named child; it is not in the table above, so its
    // place and visibility are not checked.
    EXPECT_NE(t.window->findChild<QObject*>(utf8("气球提示框")), nullptr);

    QWidget& w = *t.window;
    EXPECT_EQ(w.windowTitle(), utf8("友情链接监控程序  翎橙V1.1"));
    // The window is 914 by 386, which fits the table at 350 high plus the row of controls below it
    // ending at 386.
    EXPECT_EQ(w.size(), QSize(914, 386));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A 256-pixel pixmap of the window icon must not be null.
    EXPECT_FALSE(w.windowIcon().pixmap(256).isNull()); // the menu entry's icon
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The 920 by 413 frame is centred with integer division: on a 1920 by 1080 screen the top-left
    // is (500, 333), since 667 halves to 333.
    EXPECT_EQ(w.frameGeometry().topLeft(),
              QPoint((screen.width() - 920) / 2, (screen.height() - 413) / 2));
}

// Checks the colours and fonts of the status field, the delay label and the group box, the ten
// delay choices, and that no button is a default button.
TEST(MainWindowLayout, ColoursFontsAndTheDelayList) {
    WindowTest t;
    t.open();
    auto* status = t.control<QLineEdit>("状态编辑框");
    EXPECT_FALSE(status->hasFrame());
    EXPECT_FALSE(status->isReadOnly());
    // The status field is frameless and shows its text in dark red.
    EXPECT_EQ(status->palette().color(QPalette::Text), QColor(196, 0, 0));
    // The field's background takes the window's background colour, so it blends into the window.
    EXPECT_EQ(status->palette().color(QPalette::Base), t.window->palette().color(QPalette::Window));

    auto* label = t.control<QLabel>("延时标签");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(label->font().pixelSize(), 14);
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // The label's font must contain a glyph for the label's first character; a failure reports the
    // font family that was actually chosen.
    EXPECT_TRUE(QFontMetrics(label->font()).inFontUcs4(U'延'))
        << QFontInfo(label->font()).family().toStdString();

    EXPECT_EQ(t.control("分组框1")->palette().color(QPalette::WindowText), QColor(128, 160, 128));

    auto* delay = t.control<QComboBox>("延迟组合框");
    EXPECT_TRUE(delay->isEditable());
    QStringList items;
    // Reads every item text, not only the shown one, so the check covers both the order and the
    // count of the choices.
    for (int i = 0; i < delay->count(); ++i)
        items << delay->itemText(i);
    EXPECT_EQ(items, QStringList({"1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000",
                                  "9000", "10000"}));
    delay->showPopup();
    // The opened list's viewport must be about 160 pixels high, with 2 pixels allowed either way.
    EXPECT_NEAR(delay->view()->viewport()->height(), 160, 2);
    delay->hidePopup();

    // No button answers Enter for the window.
    for (auto* b : t.window->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
}

// A delay value of 2500 is not one of the list's items, yet it is shown as the current text and is
// used as the delay.
TEST(MainWindowStartup, ShowsTheDelayTextAsReadEvenWhenNotAListItem) {
    WindowTest t;
    // The delay file is written before open(), so start-up reads it.
    writeFile(t.dataFile("mirtal.txt"), "2500");
    t.open();
    EXPECT_EQ(t.control<QComboBox>("延迟组合框")->currentText(), "2500");
    EXPECT_EQ(t.settings.delay(), 2500);
    EXPECT_EQ(t.status(), utf8("软件启动完成！"));
    // Row 0 is the header row, and its cell is compared in the gbk encoding in which the table
    // holds text.
    EXPECT_EQ(t.table.cellText(0, 1), gbk("链接对象"));
}

// Settings files the program cannot use are named on the status line at
// start, before any engine is asked: a line of engines.txt that names no
// host, and a delay file that is a directory.
TEST(MainWindowStartup, NamesSettingsItCannotUseOnTheStatusLine) {
    // Sets up three problems that should each be named on the status line after start.
    WindowTest t;
    // A folder where the delay file should be, so it cannot be read and the delay falls back to 0.
    std::filesystem::create_directories(t.dataFile("mirtal.txt"));
    writeFile(t.dataFile("engines.txt"), "baidu=127.0.0.1:1 # the test engine\nbing=x\n");
    writePrivateFile(t.dataFile("monitor.ini"), "desktop = yes\ndaily_at = 25:00\n");
    t.open();
    EXPECT_EQ(t.status(), utf8("软件启动完成！（mirtal.txt 无法读取；engines.txt 第 2 "
                               "行无法使用；monitor.ini 第 2 行无法使用）"));
    EXPECT_EQ(t.settings.delay(), 0);
    EXPECT_EQ(t.settings.engineHosts().baidu, "127.0.0.1:1");
}

// Adds a row with the button, then edits cell (1, 1) in place and checks that leaving the editor
// with Tab both stores and saves the text.
TEST(MainWindowCommands, AddRowThenEditACellAndLeaveWithTab) {
    WindowTest t;
    t.open();
    click(t.control("加入行按钮"));
    EXPECT_EQ(t.status(), utf8(" 新增加了一行"));
    ASSERT_EQ(t.table.rowCount(), 2);
    // The new row's first cell holds its number, 1.
    EXPECT_EQ(t.table.cellText(1, 0), "1");
    EXPECT_EQ(loaded(t.dataFile("data.txt")).rowCount(), 2);

    auto& view = t.window->tableView();
    // A double-click opens the cell editor; the ASSERT stops the test if no editor opened.
    doubleClickCell(view, 1, 1);
    ASSERT_TRUE(view.isEditing());
    QTest::keyClicks(view.editor(), "www.example.com");
    // Tab ends the edit and commits the typed text; afterwards no cell keeps the focus, shown by
    // the pair (-1, -1).
    press(view.editor(), Qt::Key_Tab);

    EXPECT_FALSE(view.isEditing());
    EXPECT_EQ(t.table.cellText(1, 1), "www.example.com");
    EXPECT_EQ(t.status(), utf8("数据已经保存"));
    EXPECT_EQ(t.table.focusCell(), std::pair(-1, -1));
    EXPECT_EQ(textOf(loaded(t.dataFile("data.txt")), 1, 1), "www.example.com");
}

// Delete with no focus cell must show a modal box and change neither the table, the status line
// nor the file.
TEST(MainWindowCommands, DeleteWithoutAFocusCellAsksFirstAndChangesNothing) {
    WindowTest t;
    t.open();
    t.addRows(2);
    // The status is set to a marker first, so any text written by the delete would show up as a
    // change.
    t.window->statusLine().setText("before");
    // The table file is removed so that its absence proves no save ran.
    std::filesystem::remove(t.dataFile("data.txt"));

    click(t.control("删除行按钮"));
    QMessageBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), utf8("请先选中需要删除的行！"));
    EXPECT_EQ(box->windowTitle(), utf8("行未选中"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // The box has to be the application's active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), box);

    // The main window takes no input while the box is open.
    click(t.control("加入行按钮"));
    // Still 3 rows, the header plus the 2 added: the click on the add button while the box is open
    // is ignored.
    EXPECT_EQ(t.table.rowCount(), 3);

    click(box->button(QMessageBox::Ok));
    // The box closes asynchronously after Ok, so the test polls until none is shown.
    EXPECT_TRUE(eventually([] { return shownBox() == nullptr; }));
    EXPECT_EQ(t.table.rowCount(), 3);
    EXPECT_EQ(t.status(), "before");
    EXPECT_FALSE(std::filesystem::exists(t.dataFile("data.txt"))) << "nothing was saved";
}

// Clicks a cell in row 2, deletes it, and checks that the rows renumber only by position, the
// status and the saved file.
TEST(MainWindowCommands, DeleteRemovesTheFocusedRowAndSaves) {
    WindowTest t;
    t.open();
    t.addRows(3);
    clickCell(t.window->tableView(), 2, 3);
    ASSERT_EQ(t.table.cursorRow(), 2);

    click(t.control("删除行按钮"));
    EXPECT_EQ(shownBox(), nullptr);
    // The header and 3 rows make 4; the delete leaves 3.
    ASSERT_EQ(t.table.rowCount(), 3);
    EXPECT_EQ(t.table.cellText(1, 0), "1");
    // The first column keeps each row's own number, so after row 2 goes the row numbered 3 moves
    // up to position 2.
    EXPECT_EQ(t.table.cellText(2, 0), "3");
    EXPECT_EQ(t.status(), utf8("删除了一行数据"));
    // No row is current after the delete, so a second click on delete would ask first.
    EXPECT_EQ(t.table.cursorRow(), -1);
    EXPECT_EQ(textOf(loaded(t.dataFile("data.txt")), 2, 0), "3");
}

// Two deletes undone with Ctrl+Z and from the row menu: each row comes back
// at its place with its cells and height, and the table file has the bytes
// it had before that delete. Any other change ends what can be undone.
TEST(MainWindowCommands, UndoPutsDeletedRowsBackAsTheyWere) {
    // The header and 4 rows make 5; the two deletes below leave 3.
    WindowTest t;
    t.open();
    t.addRows(4);
    for (int r = 1; r <= 4; ++r)
        t.table.setCellText(r, 4, "partner" + std::to_string(r) + ".example");
    // Row 2 gets a height of its own so the undo can be seen to restore heights as well as cells.
    t.table.setRowHeight(2, 33);
    // Saves explicitly so the bytes captured next match the edited cells and the row height.
    ASSERT_TRUE(t.program->saveTable());
    const std::string beforeFirst = readFile(t.dataFile("data.txt"));
    clickCell(t.window->tableView(), 2, 3);
    click(t.control("删除行按钮"));
    // The file as it stood after the first delete, which the first undo must restore.
    const std::string beforeSecond = readFile(t.dataFile("data.txt"));
    clickCell(t.window->tableView(), 3, 3);
    click(t.control("删除行按钮"));
    ASSERT_EQ(t.table.rowCount(), 3);

    // Ctrl+Z undoes the most recent delete, the second one, bringing the file back to the bytes it
    // had just before it.
    QTest::keyClick(t.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(readFile(t.dataFile("data.txt")), beforeSecond);
    EXPECT_EQ(t.status(), utf8("数据已经保存"));
    auto& view = t.window->tableView();
    // A right-click on a row opens the row menu, which carries the second way to undo.
    clickCell(view, 1, 3, Qt::RightButton);
    QMenu& menu = t.window->rowMenu();
    ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
    auto* undo = menu.findChild<QAction*>(utf8("撤销删除"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    // The click lands at the centre of the undo entry's rectangle in the open menu.
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(undo).center());
    // The undo from the menu may run after the click returns, so the test polls until all 5 rows
    // are back.
    ASSERT_TRUE(eventually([&] { return t.table.rowCount() == 5; }));
    EXPECT_EQ(readFile(t.dataFile("data.txt")), beforeFirst);
    EXPECT_EQ(t.table.cellText(2, 4), "partner2.example");
    EXPECT_EQ(t.table.rowHeight(2), 33);

    // A delete followed by an add: the add ends what can be undone, so the following Ctrl+Z
    // restores nothing.
    clickCell(view, 4, 3);
    click(t.control("删除行按钮"));
    click(t.control("加入行按钮"));
    QTest::keyClick(t.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(t.table.rowCount(), 5) << "adding a row ended the undo";
    // Row 4 is the newly added empty row, not the deleted row with its partner address.
    EXPECT_EQ(t.table.cellText(4, 4), "");
}

// Picking an item from the delay list rewrites the delay file and the settings, while typing in
// the field, ended either way, changes nothing.
TEST(MainWindowCommands, ChoosingADelayRewritesTheFileButTypingDoesNot) {
    WindowTest t;
    t.open();
    auto* delay = t.control<QComboBox>("延迟组合框");
    // Opens the popup and clicks the item's centre in its viewport, as a user choosing from the
    // list would.
    auto choose = [delay](int index) {
        delay->showPopup();
        QAbstractItemView* list = delay->view();
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    };
    // Index 2 of the list is 3000.
    choose(2);
    EXPECT_EQ(readFile(t.dataFile("mirtal.txt")), "3000");
    EXPECT_EQ(t.settings.delay(), 3000);
    EXPECT_EQ(t.status(), utf8("更新了延时数据"));

    // Typed text, a list item's among them, ended by Enter or by leaving the
    // field: nothing changes.
    struct Typed {
        const char* text;
        bool enter; // else the field loses the focus
    };
    // The three cases cover leaving the field by focus change, Enter on a value not in the list,
    // and Enter on a value that is a list item.
    for (const Typed typed : {Typed{"7000", false}, Typed{"2500", true}, Typed{"5000", true}}) {
        SCOPED_TRACE(typed.text);
        t.window->statusLine().setText("before");
        delay->lineEdit()->setFocus();
        // Selecting all first makes the typed text replace the current value.
        delay->lineEdit()->selectAll();
        QTest::keyClicks(delay->lineEdit(), typed.text);
        if (typed.enter)
            press(delay->lineEdit(), Qt::Key_Return);
        else
            t.control<QWidget>("高级表格")->setFocus();
        // Lets any pending handlers run before the file, the setting and the status are checked.
        QApplication::processEvents();
        EXPECT_EQ(readFile(t.dataFile("mirtal.txt")), "3000");
        EXPECT_EQ(t.settings.delay(), 3000);
        EXPECT_EQ(t.status(), "before");
    }

    // Index 4 is 5000.
    choose(4);
    EXPECT_EQ(readFile(t.dataFile("mirtal.txt")), "5000");
    EXPECT_EQ(t.settings.delay(), 5000);

    // Choosing the item already shown counts as a choice too.
    std::filesystem::remove(t.dataFile("mirtal.txt"));
    // 5000 is already the shown item; the rewritten file proves the repeated choice was still
    // handled.
    choose(4);
    EXPECT_EQ(readFile(t.dataFile("mirtal.txt")), "5000");
}

// A single click on a cell puts a hint on the status line; a double-click counts as one click and
// opens the editor.
TEST(MainWindowCommands, AClickOnTheTableHintsAtDoubleClicking) {
    WindowTest t;
    t.open();
    t.addRows(2);
    auto& view = t.window->tableView();
    QSignalSpy clicks(&view, &lm::ui::TableView::clicked);
    clickCell(view, 2, 2);
    EXPECT_EQ(t.status(), utf8("双击可修改数据"));
    // A double-click is one click and an edit, not two clicks.
    doubleClickCell(view, 1, 2);
    // Two clicks in all: one from the single click and one from the double-click.
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(view.isEditing());
}

// The cell has to hold saved text first, so that emptying it shows up in the file.
TEST(MainWindowCommands, DeleteKeyEmptiesTheFocusCellAndSavesAtOnce) {
    WindowTest t;
    t.open();
    t.addRows(1);
    t.table.setCellText(1, 4, "partner.example");
    ASSERT_TRUE(t.program->saveTable());
    auto& view = t.window->tableView();
    clickCell(view, 1, 4);
    // Delete with a focus cell empties that cell and saves at once.
    press(&view, Qt::Key_Delete);
    EXPECT_EQ(t.table.cellText(1, 4), "");
    EXPECT_EQ(textOf(loaded(t.dataFile("data.txt")), 1, 4), "");
    EXPECT_EQ(t.status(), utf8("数据已经保存"));
}

// After the table file becomes a folder, an edit, an add and a delete each still change the table
// but report the failed save.
TEST(MainWindowCommands, AFailedSaveAfterAnEditOrARowChangeIsReported) {
    WindowTest t;
    t.open();
    t.addRows(1);
    // A folder where the table file should be: no save can replace it.
    std::filesystem::remove(t.dataFile("data.txt"));
    // A folder with the table file's name makes every save fail.
    std::filesystem::create_directory(t.dataFile("data.txt"));
    auto& view = t.window->tableView();
    doubleClickCell(view, 1, 2);
    QTest::keyClicks(view.editor(), "keyword");
    press(view.editor(), Qt::Key_Return);
    EXPECT_EQ(t.table.cellText(1, 2), "keyword");
    EXPECT_EQ(t.status(), utf8("数据保存失败"));

    t.window->statusLine().setText("before");
    click(t.control("加入行按钮"));
    // The add still happened: the header and 2 rows make 3.
    EXPECT_EQ(t.table.rowCount(), 3);
    EXPECT_EQ(t.status(), utf8("数据保存失败"));

    t.window->statusLine().setText("before");
    // A click on row 2 gives the delete a focus row.
    clickCell(view, 2, 1);
    click(t.control("删除行按钮"));
    EXPECT_EQ(t.table.rowCount(), 2);
    EXPECT_EQ(t.status(), utf8("数据保存失败"));
}

// Hovering over the first publisher link underlines it and a click opens its address through the
// fake browser.
TEST(MainWindowLinks, TheLinksUnderlineUnderThePointerAndOpenInTheBrowser) {
    WindowTest t;
    t.open();
    auto* links = t.control<lm::ui::LinkStrip>("简单超文本框");
    ASSERT_NE(links, nullptr);
    // Before the pointer arrives, the link text has no underline.
    EXPECT_FALSE(links->text().contains("underline"));
    // A point 10 pixels in from the left at half the strip's height, inside the first link.
    const QPoint onFirstLink(10, links->height() / 2);
    QWindow* handle = t.window->windowHandle();
    // The pointer is moved through the window handle, mapped from the strip's position on the
    // screen.
    QTest::mouseMove(handle, handle->mapFromGlobal(links->mapToGlobal(onFirstLink)));
    EXPECT_EQ(links->hoveredAddress(), utf8(lm::ui::PublisherLinks[0].address));
    EXPECT_TRUE(links->text().contains("underline"));
    EXPECT_EQ(links->font().pointSize(), 9);

    click(links, onFirstLink);
    // The click records exactly one opened address, the first link's.
    EXPECT_EQ(t.opened.addresses, QStringList{utf8(lm::ui::PublisherLinks[0].address)});
}

TEST(MainWindowClosing, EscClosesTheWindowFromAnyControl) {
    // A fresh window is opened for each control, because Esc closes the window each time.
    for (const char* name : {"说明按钮", "更新全部按钮", "状态编辑框", "延迟组合框", "高级表格"}) {
        SCOPED_TRACE(name);
        WindowTest t;
        t.open();
        QWidget* target = t.control(name);
        // For the delay box, the key goes to its line edit, which is where the focus really lies.
        if (auto* d = qobject_cast<QComboBox*>(target)) target = d->lineEdit();
        target->setFocus();
        press(target, Qt::Key_Escape);
        EXPECT_FALSE(t.window->isVisible());
        EXPECT_TRUE(t.program->finished());
        // Closing opens the publisher's site once.
        EXPECT_EQ(t.opened.addresses, QStringList{utf8(lm::ui::PublisherSite)});
    }
}

// Esc inside the cell editor only ends the edit: the old text stays, the window stays open and the
// program does not finish.
TEST(MainWindowClosing, EscWhileEditingOnlyEndsTheEditAndKeepsTheText) {
    WindowTest t;
    t.open();
    t.addRows(1);
    // The old text is set in the gbk encoding, as the table holds it.
    t.table.setCellText(1, 3, gbk("旧名称"));
    auto& view = t.window->tableView();
    doubleClickCell(view, 1, 3);
    QTest::keyClicks(view.editor(), "new");
    press(view.editor(), Qt::Key_Escape);
    EXPECT_TRUE(t.window->isVisible());
    EXPECT_FALSE(view.isEditing());
    EXPECT_EQ(t.table.cellText(1, 3), gbk("旧名称"));
    // The status still reports a save after the discarded edit.
    EXPECT_EQ(t.status(), utf8("数据已经保存"));
    EXPECT_FALSE(t.program->finished());
}

TEST(MainWindowClosing, EnterOnAButtonDoesNothingForTheWindow) {
    WindowTest t;
    t.open();
    QWidget* add = t.control("加入行按钮");
    add->setFocus();
    // Both Return and the keypad Enter are tried; neither adds a row nor closes the window,
    // because no button is a default button.
    press(add, Qt::Key_Return);
    press(add, Qt::Key_Enter);
    EXPECT_EQ(t.table.rowCount(), 1);
    EXPECT_TRUE(t.window->isVisible());
}

// Closing the window while a cell editor is open saves the typed text to the file.
TEST(MainWindowClosing, ClosingKeepsAnEditUnderWay) {
    WindowTest t;
    t.open();
    t.addRows(1);
    auto& view = t.window->tableView();
    doubleClickCell(view, 1, 4);
    QTest::keyClicks(view.editor(), "partner.example");
    t.window->close();
    EXPECT_EQ(textOf(loaded(t.dataFile("data.txt")), 1, 4), "partner.example");
}

// A start whose table file does not load offers the backup. Restoring it
// makes it the table and the table file; starting empty keeps it, and a
// dated copy of it survives the next start, which replaces data_bak.txt
// with the one-row table saved meanwhile.
TEST(StartupRestore, ABadStartOffersTheBackupAndNeverCostsIt) {
    // The good table has a header and 6 partner rows, 7 in all, each with its own partner address
    // in column 4.
    lm::table::LinkTable good;
    good.applyColumnLayout();
    for (int i = 1; i <= 6; ++i) {
        good.appendPartnerRow();
        good.setCellText(i, 4, "partner" + std::to_string(i) + ".example");
    }
    // Each pass opens its own window over a fresh temporary folder: one answers by restoring, the
    // other by starting empty.
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "从备份恢复" : "以空表开始");
        WindowTest t;
        const auto data = t.dir.path() / "data";
        // The good table becomes the backup, and the table file gets only its first half, so
        // loading it fails at start.
        ASSERT_TRUE(good.save(t.dataFile("data_bak.txt")));
        const std::string goodBytes = readFile(t.dataFile("data_bak.txt"));
        writeFile(t.dataFile("data.txt"), goodBytes.substr(0, goodBytes.size() / 2));
        t.open();
        // Only the header row is loaded from the cut file.
        ASSERT_EQ(t.table.rowCount(), 1);
        QMessageBox* box =
            t.window->showStartupNotice(QString::fromStdString(t.program->startupNotice()));
        ASSERT_NE(box, nullptr);
        auto* answer =
            box->findChild<QPushButton*>(restore ? utf8("从备份恢复按钮") : utf8("以空表开始按钮"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->text(), utf8(restore ? "从备份恢复" : "以空表开始"));
        const QPointer<QMessageBox> shown(box); // deleted once answered
        // The status line names the unreadable table file before any answer is given.
        EXPECT_TRUE(t.status().startsWith(utf8("表格文件无法读取"))) << t.status().toStdString();
        {
            QFile backup(QString::fromStdString(t.dataFile("data_bak.txt").string()));
            ASSERT_TRUE(backup.open(QIODevice::ReadWrite));
            // A fixed modification time on the backup makes the time shown in the restore status
            // predictable.
            ASSERT_TRUE(backup.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(14, 30)),
                                           QFileDevice::FileModificationTime));
        }
        click(answer);
        // Waits until the box is deleted or hidden.
        ASSERT_TRUE(eventually([&] { return !shown || !shown->isVisible(); }));

        // The unreadable file is kept aside either way.
        int keptAside = 0;
        for (const auto& e : std::filesystem::directory_iterator(data))
            keptAside += e.path().filename().string().rfind("data_unreadable_", 0) == 0;
        EXPECT_EQ(keptAside, 1);
        // Whatever the answer, the backup keeps its bytes.
        EXPECT_EQ(readFile(t.dataFile("data_bak.txt")), goodBytes);
        if (restore) {
            // The status counts 6 restored rows, leaving out the header, while the table and file
            // hold 7 with it.
            EXPECT_EQ(t.status(), utf8("已从备份恢复 6 行（备份时间 2026-03-05 14:30）"));
            EXPECT_EQ(t.table.rowCount(), 7);
            EXPECT_EQ(loaded(t.dataFile("data.txt")).rowCount(), 7);
            continue;
        }
        EXPECT_EQ(t.table.rowCount(), 1);
        // Adding a row saves a 2-row table, the header and one row, over the cut file.
        click(t.control("加入行按钮"));
        ASSERT_EQ(loaded(t.dataFile("data.txt")).rowCount(), 2);
        t.window->close();

        // The next start loads the one-row table and backs it up.
        lm::table::LinkTable next;
        lm::app::Settings settings(lm::app::Paths::under(t.dir.path()));
        // A second start without a window, over the same folder.
        const auto report = lm::app::startUp(settings, next);
        // The table file now loads, so the backup is not offered.
        EXPECT_FALSE(report.backupRestorable);
        EXPECT_EQ(next.rowCount(), 2);
        EXPECT_EQ(loaded(t.dataFile("data_bak.txt")).rowCount(), 2);
        std::vector<std::filesystem::path> dated;
        for (const auto& e : std::filesystem::directory_iterator(data / "backups"))
            dated.push_back(e.path());
        // After sorting, the dated day file comes before the last-good copy, because "data_"
        // followed by a digit sorts before "data_l".
        std::sort(dated.begin(), dated.end());
        // Exactly two copies: the day's dated backup and the last good table, both holding the
        // good bytes.
        ASSERT_EQ(dated.size(), 2u);
        EXPECT_EQ(dated[0].filename().string(),
                  "data_" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".txt");
        EXPECT_EQ(readFile(dated[0]), goodBytes) << "the good table of the day stays";
        EXPECT_TRUE(dated[1].filename().string().starts_with("data_lastgood_"));
        EXPECT_EQ(readFile(dated[1]), goodBytes) << "and under a name of its own";
    }
}

// One start of the program's window over the data folder under `base`, as
// a user starts it: the program's own settings and start-up, the real window.
struct WindowStart {
    lm::table::LinkTable table;
    lm::app::Settings settings;
    // Members are built in declaration order, so the table and settings exist before the program
    // takes references to them.
    lm::app::WindowProgram program{table, settings};
    std::unique_ptr<lm::ui::MainWindow> window;

    explicit WindowStart(const std::filesystem::path& base)
        : settings(lm::app::Paths::under(base)) {
        // The window is made in the constructor body, after the program it drives.
        window = std::make_unique<lm::ui::MainWindow>(table, program);
        window->show();
        window->activateWindow();
        // Activating the window and waiting for it to be exposed lets the key and mouse events
        // below reach it.
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        QApplication::processEvents();
    }
    // The box the window shows over itself after start-up.
    QMessageBox* notice() {
        // Shows the start-up notice built from the program's text; the tests below check that the
        // box is not null.
        return window->showStartupNotice(QString::fromStdString(program.startupNotice()));
    }
    template <class T = QWidget> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    // Processing events after close lets the close handlers run before the next start reads the
    // files.
    void close() {
        window->close();
        QApplication::processEvents();
    }
};

// The backups the restore box lists, as it shows them.
QStringList listedBackups(QMessageBox* box) {
    // Returns an empty list when the box has no backup list.
    QStringList items;
    if (auto* list = box->findChild<QListWidget*>(utf8("备份列表")))
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    return items;
}

// Finds the last-good copy in the folder whose bytes equal the given ones, or an empty path when
// none does.
std::filesystem::path lastGoodCopy(const std::filesystem::path& backups, const std::string& bytes) {
    for (const auto& e : std::filesystem::directory_iterator(backups))
        if (e.path().filename().string().starts_with("data_lastgood_") &&
            readFile(e.path()) == bytes)
            return e.path();
    return {};
}

// A new user's day: the morning start copies the 11-row table to the day's
// dated backup; the table grows to 31 rows with results, and the next start
// makes data_bak.txt hold them. Then the table file is cut in half; the user
// starts with an empty table, adds a row, closes and starts again, which
// replaces data_bak.txt with the one-row table. The 31 rows stay in
// backups/ under a name of their own, and the restore box of a later bad
// start lists every copy, newest first, and restores the one chosen.
TEST(StartupRestore, TheLastGoodTableOutlivesABadStartAndAnEmptyTableSavedAfterIt) {
    TempDir dir;
    OpenedAddresses opened;
    FakeWeb web;
    const auto data = dir / "data";
    const auto backups = data / "backups";
    std::filesystem::create_directories(data);
    web.writeEnginesFile(data);
    // The delay file holds 0, as the delay for this test.
    std::ofstream(data / "mirtal.txt") << "0";
    std::vector<PartnerSite> sites;
    lm::table::LinkTable morning;
    morning.applyColumnLayout();
    // Each of the 11 partner sites is served by the fake web and fills its own row, so the morning
    // table has 12 rows with the header.
    for (int k = 1; k <= 11; ++k) {
        sites.emplace_back(k).serve(web);
        morning.appendPartnerRow();
        sites.back().fillRow(morning, k, web);
    }
    ASSERT_TRUE(morning.save(data / "data.txt"));
    const std::string today =
        "data_" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".txt";

    // A start that closes at once makes the morning's dated backup.
    WindowStart(dir.path()).close(); // the morning's start
    ASSERT_EQ(loaded(backups / today).rowCount(), 12);

    {
        WindowStart w(dir.path());
        std::string list = "domain,name,target,keyword\n";
        // Each imported row gets its own host, one that refuses at once, so the update does not
        // wait on it.
        for (int k = 12; k <= 31; ++k) // hosts of the loopback that refuse at once
            list += "127.0.0." + std::to_string(k - 10) + ",伙伴" + std::to_string(k) +
                    ",mysite.example,我的关键词\n";
        QMessageBox* imported = w.window->importPartnerList(list);
        ASSERT_NE(imported, nullptr);
        // All 20 lines are imported and none are skipped, so the table grows to 31 rows plus the
        // header.
        EXPECT_EQ(imported->text(), utf8("导入 20 行，跳过 0 行"));
        imported->accept();
        click(w.control("更新全部按钮"));
        // The update runs in the background; the test polls until the status line reports it done,
        // printing the last status on a timeout.
        ASSERT_TRUE(eventually([&] {
            return w.window->statusLine().text() == utf8("全部更新完成");
        })) << w.window->statusLine().text().toStdString();
        // Row 11 belongs to the eleventh site, index 10 in the vector.
        EXPECT_EQ(resultCells(w.table, 11), sites[10].results());
        // The imported partners' pages give no answer; the engines' counts
        // are written all the same.
        EXPECT_EQ(resultCells(w.table, 31)[1],
                  std::pair(lm::table::col::BaiduIndex, std::string("0")));
        w.close();
    }
    // The start after the update copies the 32-row file, header included, to data_bak.txt.
    WindowStart(dir.path()).close();
    const std::string full = readFile(data / "data_bak.txt");
    ASSERT_EQ(loaded(data / "data_bak.txt").rowCount(), 32);
    EXPECT_EQ(full, readFile(data / "data.txt"));

    const std::string dataBytes = readFile(data / "data.txt");
    // Keeps only the first half of the file, so the next start's load fails.
    writeFile(data / "data.txt", dataBytes.substr(0, dataBytes.size() / 2));
    {
        WindowStart w(dir.path());
        ASSERT_EQ(w.table.rowCount(), 1);
        QMessageBox* box = w.notice();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(
            box->text().endsWith(utf8("\n\n从备份恢复：把备份作为表格载入并保存为表格文件。\n"
                                      "以空表开始：表格为空，备份不变。")));
        // The list counts rows without the header: the 32 rows loaded appear as 31, the morning's
        // 12 as 11.
        EXPECT_EQ(listedBackups(box),
                  (QStringList{utf8("data_bak.txt（31 行）"),
                               QString::fromStdString("backups/" + today + "（11 行）")}));
        auto* empty = box->findChild<QPushButton*>(utf8("以空表开始按钮"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->text(), utf8("以空表开始"));
        const QPointer<QMessageBox> shown(box);
        click(empty);
        ASSERT_TRUE(eventually([&] { return !shown || !shown->isVisible(); }));
        click(w.control("加入行按钮"));
        ASSERT_EQ(loaded(data / "data.txt").rowCount(), 2);
        w.close();
    }
    // This start sees the 2-row table load and replaces data_bak.txt with it.
    WindowStart(dir.path()).close();

    EXPECT_EQ(loaded(data / "data_bak.txt").rowCount(), 2) << "the one-row table";
    EXPECT_EQ(loaded(backups / today).rowCount(), 12) << "the morning's copy";
    const auto kept = lastGoodCopy(backups, full);
    ASSERT_FALSE(kept.empty()) << "the 31 rows with their results are in backups/";

    // Cut again: the box lists every copy, newest first, and restores the
    // one chosen.
    writeFile(data / "data.txt", "EGRD");
    WindowStart w(dir.path());
    QMessageBox* box = w.notice();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(
        listedBackups(box),
        (QStringList{utf8("data_bak.txt（1 行）"),
                     QString::fromStdString("backups/" + kept.filename().string() + "（31 行）"),
                     QString::fromStdString("backups/" + today + "（11 行）")}));
    // Row 1 of the list, the last-good copy with 31 rows, is the one chosen.
    box->findChild<QListWidget*>(utf8("备份列表"))->setCurrentRow(1);
    const QPointer<QMessageBox> shown(box);
    click(box->findChild<QPushButton*>(utf8("从备份恢复按钮")));
    ASSERT_TRUE(eventually([&] { return !shown || !shown->isVisible(); }));
    // The restored table has 31 rows plus the header, and the results of the update are back.
    EXPECT_EQ(w.table.rowCount(), 32);
    EXPECT_EQ(resultCells(w.table, 11), sites[10].results());
    EXPECT_EQ(loaded(data / "data.txt").rowCount(), 32);
    w.close();
}

// Dated backups: one a day, the latest fourteen days. The last good tables
// that bad starts kept go with their days, except the newest, which stays
// however old it is.
TEST(StartupRestore, DatedBackupsKeepTheLatestFourteenDays) {
    TempDir dir;
    const auto backups = dir / "data" / "backups";
    std::filesystem::create_directories(backups);
    // Twenty dated backups in one month, all older than today.
    for (int day = 1; day <= 20; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "data_2020-01-%02d.txt", day);
        writeFile(backups / name, "old");
    }
    writeFile(backups / "notes.txt", "the user's own file");
    // The older of the two last-good copies lies outside the kept days and is not the newest, so
    // it is removed.
    writeFile(backups / "data_lastgood_2019-12-01_120000.txt", "older");
    writeFile(backups / "data_lastgood_2020-01-02_120000.txt", "the newest, out of the days");
    lm::table::LinkTable table;
    table.applyColumnLayout();
    ASSERT_TRUE(table.save(dir / "data" / "data.txt"));
    // Runs a start without a window and returns the sorted names left in the backups folder.
    const auto start = [&] {
        lm::app::Settings settings(lm::app::Paths::under(dir.path()));
        lm::table::LinkTable started;
        lm::app::startUp(settings, started);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(backups))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> names = start();
    // The thirteen latest of the twenty files plus today's make 14 dated backups; with the newest
    // last-good copy and the user's notes file that makes 16.
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "data_2020-01-08.txt");
    EXPECT_EQ(names[13],
              "data_" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".txt");
    // Kept though outside the kept days, because it is the newest last-good copy.
    EXPECT_EQ(names[14], "data_lastgood_2020-01-02_120000.txt");
    // A file whose name matches no backup pattern is left alone.
    EXPECT_EQ(names.back(), "notes.txt");

    // A newer one: the old one goes with its days.
    writeFile(backups / "data_lastgood_2020-01-15_090000.txt", "newer");
    // With a newer last-good copy added, the previous newest is removed because its day is gone,
    // so the count stays at 16.
    names = start();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[14], "data_lastgood_2020-01-15_090000.txt");
}

} // namespace
