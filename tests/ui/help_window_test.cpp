// The help window: its layout, its modality and how it closes.
#include "text/codec.h"
#include "ui/help_window.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace lm::testsupport;

namespace {

// The eighteen lines as the window must show them, each with the left edge,
// top and width of its label; written out here so that a change to the
// program's text table shows up as a failing test.
struct ShownLine {
    int left, top, width;
    const char* text;
};
// Eighteen entries, matched in order to the labels 标签1 to 标签18; the loop below fails if any label
// is missing and checks that no 标签19 exists.
constexpr ShownLine HelpLines[] = {
    {8, 23, 472, "链接对象：你和对方做友情链接，这里写你的网址！"},
    {9, 46, 472, "链接关键词：你和对方做友情链接，这里写你的网站关键词！"},
    {9, 69, 472, "网站名称：对方和你做友情链接，这里写对方的名称！"},
    {10, 92, 472, "网站域名：对方和你做友情链接，这里写对方的网站名称！"},
    {10, 115, 590,
     "外链认证：分析对方给你的链接是否正常，分别有“正常”、“权重限制”“没有链接”三种可能！"},
    {10, 138, 582,
     "百度收录：对方网站在百度收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 161, 472, "百度快照：对方网站在百度快照更新情况，如果不在前十则不进一步去分析了！"},
    {10, 184, 582,
     "谷歌收录：对方网站在谷歌收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 207, 550,
     "搜搜收录：对方网站在搜搜收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 230, 590,
     "雅虎外链：对方网站的雅虎外链收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 253, 572,
     "延时处理：在对每条数据进行分析时，中间的间隔时间，（1000=1秒）请不要太快，否则数据不准确！"},
    {10, 276, 472, "使用说明：告诉你本软件是怎么用的！"},
    {11, 299, 472, "加入一行：在表格行中加入一行！"},
    {11, 322, 472, "删除选中：在表格行中，删除你选中的那一行！"},
    {11, 345, 472, "更新选中：更新你在表格行中，选中的那一行！"},
    {12, 368, 526, "更新全部：更新你表格中的所有行！"},
    {13, 391, 590,
     "注意：“链接对象”“链接关键词”“网站名称”“网站域名”这四项需要你自己录入的，双击表格即可录入！"},
    {13, 411, 472,
     "注意：你需要加多少链接监控，就加多少行，不要加无用空行，否则软件提示你有病哪！"},
};

// Returns the first visible top-level HelpWindow, or nullptr while none is shown, so that a hidden
// or closed window is never picked up.
lm::ui::HelpWindow* shownHelp() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<lm::ui::HelpWindow*>(w); help && help->isVisible())
            return help;
    return nullptr;
}

// Combines the gtest fixture with WindowTest, so each test starts with the main window already
// opened by SetUp.
struct HelpWindowTest : ::testing::Test, WindowTest {
    lm::ui::HelpWindow* openHelp() {
        // Clicks the help button and waits for the window to appear. The lambda stores each lookup
        // in help, so the caller gets the window that was found, or nullptr together with a
        // recorded failure if it never showed.
        click(control("说明按钮"));
        lm::ui::HelpWindow* help = nullptr;
        EXPECT_TRUE(eventually([&] { return (help = shownHelp()) != nullptr; }));
        return help;
    }
    void SetUp() override { open(); }
};

TEST_F(HelpWindowTest, LayoutTitleAndTexts) {
    lm::ui::HelpWindow* help = openHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), utf8("翎橙友情链接监控软件说明书"));
    EXPECT_EQ(help->size(), QSize(614, 451));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(help->minimumSize(), help->maximumSize());
    EXPECT_FALSE(help->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The frame is centred as if it were 620 x 478, which is larger than the 614 x 451 client
    // area. On a 1920 x 1080 screen, for example, the top left is (650, 301).
    EXPECT_EQ(help->frameGeometry().topLeft(),
              QPoint((screen.width() - 620) / 2, (screen.height() - 478) / 2));

    auto* box = help->findChild<QGroupBox*>(utf8("分组框1"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), QRect(2, 11, 610, 440));
    EXPECT_EQ(box->title(), utf8("关于本软件"));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // Label names count from 1; after the loop n is 19, one past the last line.
    int n = 1;
    for (const ShownLine& line : HelpLines) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("标签%1").arg(n));
        ASSERT_NE(label, nullptr) << n;
        EXPECT_EQ(label->geometry(), QRect(line.left, line.top, line.width, 16)) << n;
        // The full-width punctuation and curved quotes are kept as written.
        EXPECT_EQ(label->text(), utf8(line.text)) << n;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        // Each line fits its label on one line.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), line.width) << n;
        ++n;
    }
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("标签%1").arg(n)), nullptr)
        << "no line beyond these";
}

TEST_F(HelpWindowTest, ItBlocksTheMainWindowAndEscClosesItAlone) {
    QPointer<lm::ui::HelpWindow> help = openHelp();
    ASSERT_TRUE(help);
    // The help window must be the application's active modal widget while it is open.
    EXPECT_EQ(QApplication::activeModalWidget(), help.data());
    click(control("加入行按钮"));
    // The expected counts of 1 here and 2 after closing show what the same click does with and
    // without the modal window.
    EXPECT_EQ(table.rowCount(), 1);

    // Workers still reach the status line behind it.
    window->feedback().showStatus(lm::text::gbk("百度收录更新中"));
    EXPECT_EQ(status(), utf8("百度收录更新中"));

    press(help, Qt::Key_Escape);
    // A QPointer turns null only when the window is deleted, so closing must destroy it rather
    // than hide it.
    EXPECT_TRUE(eventually([&] { return help.isNull(); })) << "nothing is kept after closing";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(program->finished());
    // Closing replaces the worker's message with this one.
    EXPECT_EQ(status(), utf8("学习使用说明中"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click(control("加入行按钮"));
    EXPECT_EQ(table.rowCount(), 2);
}

// The guide opens from the row menu beside the window, with its sections and
// its pictures, small enough for a 1024 x 768 screen; a second choice raises
// the same window.
TEST(Guide, OpensFromTheRowMenuWithItsPicturesAndFitsASmallScreen) {
    WindowTest t;
    t.open();
    // Right-clicks the Keyword cell of row 0 and then clicks the centre of the 功能指南 action. A
    // failed ASSERT inside the lambda returns only from the lambda, not from the test.
    const auto choose = [&] {
        clickCell(t.window->tableView(), 0, lm::table::col::Keyword, Qt::RightButton);
        QMenu& menu = t.window->rowMenu();
        ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
        QAction* guide = menu.findChild<QAction*>(utf8("功能指南"));
        ASSERT_NE(guide, nullptr);
        QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier,
                          menu.actionGeometry(guide).center());
    };
    choose();
    QWidget* guide = nullptr;
    ASSERT_TRUE(eventually([&] {
        guide = t.window->findChild<QWidget*>(utf8("功能指南窗口"));
        return guide != nullptr && guide->isVisible();
    }));
    EXPECT_EQ(guide->windowTitle(), utf8("功能指南"));
    auto* text = guide->findChild<QTextBrowser*>(utf8("指南正文"));
    ASSERT_NE(text, nullptr);
    for (const char* section : {"行菜单与检查详情", "标记及其含义", "更新后的摘要", "查找",
                                "导入、粘贴与导出", "停止与撤销", "备份与恢复", "提醒与定时"})
        EXPECT_TRUE(text->toPlainText().contains(utf8(section))) << section;
    for (const char* picture :
         {"row-menu", "check-details", "check-tip", "run-summary", "find-bar", "import-summary"}) {
        // Each picture is looked up in the Qt resource system as :/guide/<name>.png through the
        // browser's document.
        const QUrl url(QStringLiteral(":/guide/%1.png").arg(QLatin1String(picture)));
        const QImage image =
            text->document()->resource(QTextDocument::ImageResource, url).value<QImage>();
        EXPECT_FALSE(image.isNull()) << picture;
    }
    EXPECT_LE(guide->frameGeometry().width(), 1024);
    // Leaves 48 pixels of a 768-pixel screen free for a task bar.
    EXPECT_LE(guide->frameGeometry().height(), 768 - 48); // a task bar's height left over

    choose();
    // A second choice must raise the existing guide rather than create another child with the same
    // name.
    EXPECT_EQ(t.window->findChildren<QWidget*>(utf8("功能指南窗口")).size(), 1);
}

} // namespace
