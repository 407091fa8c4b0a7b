// Partner lists in and out of the window: paste, import and export from the
// row menu; and the grey mark of a domain that will not be checked as meant.
#include "app/csv.h"
#include "support/files.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/main_window.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;

// The table file as the next start reads it.
struct Loaded {
    lm::table::LinkTable table;
    explicit Loaded(const std::filesystem::path& file) { EXPECT_TRUE(table.load(file)); }
};

// The box that reports an import, once it is on screen.
QMessageBox* importBox(WindowTest& t) {
    QMessageBox* box = nullptr;
    eventually([&] {
        box = t.window->findChild<QMessageBox*>(QStringLiteral("导入结果"));
        return box && box->isVisible();
    });
    return box;
}

// Opens the row menu with a right click and chooses `action`.
void chooseFromRowMenu(WindowTest& t, const char* action) {
    clickCell(t.window->tableView(), 0, col::Keyword, Qt::RightButton);
    QMenu& menu = t.window->rowMenu();
    ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
    QAction* chosen = menu.findChild<QAction*>(QString::fromUtf8(action));
    ASSERT_NE(chosen, nullptr) << action;
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(chosen).center());
}

// The file chooser opened by the row menu, answered with `file`.
void answerChooser(WindowTest& t, const char* name, const std::filesystem::path& file) {
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(eventually([&] {
        chooser = t.window->findChild<QFileDialog*>(QString::fromUtf8(name));
        return chooser && chooser->isVisible();
    }));
    chooser->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(chooser)->accept(); // the chooser's OK
}

// Three rows copied from a spreadsheet: tab-separated, the table's order,
// one of them a domain already in the table.
TEST(PartnerPaste, CtrlVInTheTableAppendsTheClipboardsRowsAndSaves) {
    WindowTest t;
    t.open();
    t.addRows(1);
    auto& view = t.window->tableView();
    t.table.setCellText(1, col::Domain, "a.com");

    QGuiApplication::clipboard()->setText(utf8("https://me/\t友情\t乙网\thttp://b.com/\r\n"
                                               "https://me/\t友情\t丙网\tc.com\r\n"
                                               "https://me/\t友情\t重复\tA.com\r\n"));
    // In a cell editor Ctrl+V pastes into the cell and adds no row.
    clickCell(view, 1, col::Keyword);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(view.isEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(t.table.rowCount(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(view.isEditing());

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QMessageBox* box = importBox(t);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), utf8("导入 2 行，跳过 1 行"));
    EXPECT_TRUE(box->informativeText().contains(utf8("已在表格第 1 行")));
    EXPECT_TRUE(box->informativeText().contains(utf8("改为“b.com”")));
    box->accept();
    const Loaded file(t.dataFile("data.txt"));
    const auto& saved = file.table;
    ASSERT_EQ(saved.rowCount(), 4);
    EXPECT_EQ(saved.cellText(2, col::Domain), "b.com");
    EXPECT_EQ(saved.cellText(3, col::SiteName), lm::text::gbk("丙网"));
    EXPECT_EQ(saved.cellText(3, 0), "3");
}

// One value on the clipboard, as a spreadsheet copies a single cell, is an
// edit of the focus cell: stored and saved as a typed edit is, and no row
// is added.
TEST(PartnerPaste, CtrlVOfOneValuePastesIntoTheFocusCell) {
    const struct {
        const char* clipboard;
        const char* cell; // GBK of what the cell then holds (UTF-8 here)
    } cases[] = {
        {"partner.example", "partner.example"},
        {"乙网\r\n", "乙网"},
        {"http://b.com/\n", "http://b.com/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        WindowTest t;
        t.open();
        t.addRows(2);
        auto& view = t.window->tableView();
        t.table.setCellText(2, col::Domain, "old.example");
        QGuiApplication::clipboard()->setText(utf8(c.clipboard));
        clickCell(view, 2, col::Domain);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        EXPECT_FALSE(view.isEditing());
        EXPECT_EQ(t.window->findChild<QMessageBox*>(QStringLiteral("导入结果")), nullptr);
        EXPECT_EQ(t.table.rowCount(), 3);
        EXPECT_EQ(t.status(), utf8("数据已经保存"));
        const Loaded file(t.dataFile("data.txt"));
        EXPECT_EQ(file.table.rowCount(), 3);
        EXPECT_EQ(file.table.cellText(2, col::Domain), lm::text::gbk(c.cell));
    }
}

TEST(PartnerFiles, ImportAndExportFromTheRowMenu) {
    WindowTest t;
    t.open();
    const auto list = t.dir.path() / "伙伴.csv";
    writeFile(list, lm::text::gbk("domain,name,keyword\nd.com,丁网,友情\n,空\n"));
    chooseFromRowMenu(t, "导入伙伴");
    answerChooser(t, "导入伙伴对话框", list);
    QMessageBox* box = importBox(t);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), utf8("导入 1 行，跳过 1 行"));
    box->accept();
    EXPECT_EQ(Loaded(t.dataFile("data.txt")).table.cellText(1, col::SiteName),
              lm::text::gbk("丁网"));

    const auto exported = t.dir.path() / "导出.csv";
    chooseFromRowMenu(t, "导出CSV");
    answerChooser(t, "导出CSV对话框", exported);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(exported); }));
    EXPECT_EQ(readFile(exported), "\xEF\xBB\xBF" + lm::app::tableAsCsv(t.table));
    EXPECT_NE(readFile(exported).find("丁网"), std::string::npos);
}

// The export's chooser proposes a dated name, and the status line says what
// was written where.
TEST(PartnerFiles, ExportProposesADatedNameAndSaysWhatItWrote) {
    WindowTest t;
    t.open();
    t.addRows(3);
    t.table.setCellText(2, col::Domain, "b.com");
    auto* chooser = qobject_cast<QFileDialog*>(t.window->chooseExportFile(QDate(2026, 3, 5)));
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(QString::fromStdString(t.dir.path().string()));
    ASSERT_EQ(chooser->selectedFiles().size(), 1);
    EXPECT_TRUE(chooser->selectedFiles()[0].endsWith(QStringLiteral("/partners_2026-03-05.csv")))
        << chooser->selectedFiles()[0].toStdString();
    static_cast<QDialog*>(chooser)->accept(); // the chooser's OK
    const auto written = t.dir.path() / "partners_2026-03-05.csv";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written); }));
    EXPECT_EQ(t.status(), utf8("已导出 3 行到 ") + QString::fromStdString(written.string()));
}

// A domain written as an address, or as punctuation only, gets a grey mark
// whose tip says why and how to write it.
TEST(DomainMark, DomainsThatWillNotBeCheckedAsMeantAreMarked) {
    WindowTest t;
    t.open();
    t.addRows(4);
    const char* domains[] = {"www.a.com", "http://www.a.com/", "www.a .com", "..."};
    for (int r = 1; r <= 4; ++r)
        t.table.setCellText(r, col::Domain, domains[r - 1]);
    auto& view = t.window->tableView();
    view.applyTableChanges();
    EXPECT_FALSE(t.window->cornerMark(1, col::Domain).colour.isValid());
    for (int r = 2; r <= 4; ++r) {
        EXPECT_TRUE(t.window->cornerMark(r, col::Domain).colour.isValid()) << r;
        const QString tip = t.window->tableTipAt(view.cellRect(r, col::Domain).center());
        EXPECT_TRUE(tip.contains(QStringLiteral("www.example.com"))) << tip.toStdString();
        EXPECT_TRUE(tip.startsWith(QString::fromUtf8(domains[r - 1]))) << tip.toStdString();
    }
}

} // namespace
