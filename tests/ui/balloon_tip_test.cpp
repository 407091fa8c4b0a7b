// Balloon tips: their texts, their shape and when they show.
#include "ui/balloon_tip.h"
#include "ui_support.h"

#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace lm::testsupport;

namespace {

TEST(BalloonTips, EveryControlHasItsTip) {
    WindowTest t;
    t.open();
    const std::pair<const char*, const char*> tips[] = {
        {"说明按钮", "点击此处 查看软件使用说明"},
        {"加入行按钮", "点击此处 在表格尾部加入一行"},
        {"删除行按钮", "点击此处 删除选中的行"},
        {"更新选中按钮", "点击此处 更新选中行的数据"},
        {"更新全部按钮", "点击此处 更新所有友情链接数据"},
        {"状态编辑框", "软件当前操作状态"},
        {"高级表格", "双击这个表格，就可以编辑这个表格内容"},
        {"延迟组合框", "选择一个合适你的查询速度"},
        {"延时标签", "选择一个合适你的查询速度\n\n一般在2000毫秒左右"},
        {"简单超文本框", "官方网站链接区，点击可以打开官方网站！"},
    };
    for (auto [name, text] : tips)
        EXPECT_EQ(t.window->balloonTips().textFor(t.control(name)), utf8(text)) << name;
}

TEST(BalloonTips, ABalloonPointsAtTheControlWithItsStem) {
    WindowTest t;
    t.open();
    QWidget* button = t.control("说明按钮");
    const QPoint target = button->mapToGlobal(button->rect().center());
    t.window->balloonTips().showTip(button, target);
    lm::ui::BalloonTip* tip = t.window->balloonTips().shownTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), utf8("点击此处 查看软件使用说明"));
    EXPECT_TRUE(tip->windowFlags() & Qt::ToolTip);

    // The window's shape: the stem's point reaches the target, the corners
    // of the bounding box are cut away by the rounded rectangle.
    const QRegion shape = tip->mask();
    const QRect box = tip->frameGeometry();
    const QPoint point = target - box.topLeft();
    EXPECT_TRUE(shape.contains(point) || shape.contains(point + QPoint(0, -1)) ||
                shape.contains(point + QPoint(0, 1)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(box.width() - 1, 0)));
    EXPECT_TRUE(shape.contains(QPoint(box.width() / 2, box.height() / 2)));
    // The whole text fits inside the balloon.
    EXPECT_GE(box.width(), tip->fontMetrics().horizontalAdvance(tip->text()));

    t.window->balloonTips().hideTip();
    EXPECT_EQ(t.window->balloonTips().shownTip(), nullptr);
}

TEST(BalloonTips, ATipShowsAfterThePointerRestsAndGoesWhenItLeaves) {
    WindowTest t;
    t.open();
    auto& tips = t.window->balloonTips();
    QWidget* label = t.control("延时标签");
    QTest::mouseMove(t.window->windowHandle(),
                     t.window->windowHandle()->mapFromGlobal(label->mapToGlobal(QPoint(20, 12))));
    ASSERT_TRUE(eventually([&] { return tips.shownTip() != nullptr; }));
    EXPECT_EQ(tips.shownTip()->text(), utf8("选择一个合适你的查询速度\n\n一般在2000毫秒左右"));
    // The two line breaks make three lines, the middle one empty.
    EXPECT_GE(tips.shownTip()->height(), 3 * tips.shownTip()->fontMetrics().lineSpacing());

    QTest::mouseMove(t.window->windowHandle(), QPoint(5, 5)); // over the table's header
    EXPECT_NE(tips.shownTip() ? tips.shownTip()->text() : QString(),
              utf8("选择一个合适你的查询速度\n\n一般在2000毫秒左右"));
}

} // namespace
