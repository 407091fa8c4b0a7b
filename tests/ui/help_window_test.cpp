// The help window: its layout, its modality and how it closes.
#include "text/codec.h"
#include "ui/help_window.h"
#include "ui/texts.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace lm::testsupport;

namespace {

lm::ui::HelpWindow* shownHelp() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<lm::ui::HelpWindow*>(w); help && help->isVisible())
            return help;
    return nullptr;
}

struct HelpWindowTest : ::testing::Test, WindowTest {
    lm::ui::HelpWindow* openHelp() {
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
    EXPECT_EQ(help->minimumSize(), help->maximumSize());
    EXPECT_FALSE(help->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(help->frameGeometry().topLeft(),
              QPoint((screen.width() - 620) / 2, (screen.height() - 478) / 2));

    auto* box = help->findChild<QGroupBox*>(utf8("分组框1"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), QRect(2, 11, 610, 440));
    EXPECT_EQ(box->title(), utf8("关于本软件"));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    int n = 1;
    for (const auto& line : lm::ui::texts::HelpLines) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("标签%1").arg(n));
        ASSERT_NE(label, nullptr) << n;
        EXPECT_EQ(label->geometry(), QRect(line.left, line.top, line.width, 16)) << n;
        EXPECT_EQ(label->text(), utf8(line.text)) << n;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        // Each line fits its label on one line.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), line.width) << n;
        ++n;
    }
    // The full-width punctuation and curved quotes are kept as written.
    EXPECT_EQ(
        box->findChild<QLabel*>(QStringLiteral("标签5"))->text(),
        utf8("外链认证：分析对方给你的链接是否正常，分别有“正常”、“权重限制”“没有链接”三种可能！"));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("标签11"))->text(),
              utf8("延时处理：在对每条数据进行分析时，中间的间隔时间，（1000="
                   "1秒）请不要太快，否则数据不准确！"));
}

TEST_F(HelpWindowTest, ItBlocksTheMainWindowAndEscClosesItAlone) {
    QPointer<lm::ui::HelpWindow> help = openHelp();
    ASSERT_TRUE(help);
    EXPECT_EQ(QApplication::activeModalWidget(), help.data());
    click(control("加入行按钮"));
    EXPECT_EQ(table.rowCount(), 1);

    // Workers still reach the status line behind it.
    window->feedback().showStatus(lm::text::gbk("百度收录更新中"));
    EXPECT_EQ(status(), utf8("百度收录更新中"));

    press(help, Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return help.isNull(); })) << "nothing is kept after closing";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(program->finished);
    EXPECT_EQ(status(), utf8("学习使用说明中"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click(control("加入行按钮"));
    EXPECT_EQ(table.rowCount(), 2);
}

} // namespace
