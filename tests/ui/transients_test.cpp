// What the window opens over itself for a while (the summary balloon, the
// find bar, the row menu): Esc closes it before the window, and the cells'
// tips keep showing while the summary is up.
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/main_window.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QMenu>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;

// A summary as an update leaves it, over the status line.
void showSummary(WindowTest& t) {
    QLineEdit& status = t.window->statusLine();
    t.window->balloonTips().showNews(&status, status.mapToGlobal(status.rect().center()),
                                     {{{utf8("1 个网页无法获取："), -1}, {utf8("甲网"), 0}}});
}

QPoint inWindow(QWidget& window, QWidget& widget, QPoint at) {
    return window.windowHandle()->mapFromGlobal(widget.mapToGlobal(at));
}

// Each Esc goes through the window system as a user's key does: the first
// closes what is open and the program goes on, the second closes the window.
TEST(WindowEsc, ClosesTheSummaryTheFindBarOrAMenuBeforeTheWindow) {
    const struct {
        const char* what;
        std::function<void(WindowTest&)> open;
        std::function<bool(WindowTest&)> isOpen;
    } cases[] = {
        {"the summary balloon", showSummary,
         [](WindowTest& t) { return t.window->balloonTips().shownNews() != nullptr; }},
        {"the find bar, the focus in the table",
         [](WindowTest& t) {
             t.window->openFind();
             t.window->tableView().setFocus();
         },
         [](WindowTest& t) { return t.control("查找栏")->isVisible(); }},
        {"the row menu",
         [](WindowTest& t) {
             clickCell(t.window->tableView(), 0, col::Keyword, Qt::RightButton);
             ASSERT_TRUE(eventually([&] { return t.window->rowMenu().isVisible(); }));
         },
         [](WindowTest& t) { return t.window->rowMenu().isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowTest t;
        t.open();
        c.open(t);
        ASSERT_TRUE(c.isOpen(t));
        QTest::keyClick(t.window->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(eventually([&] { return !c.isOpen(t); }));
        EXPECT_TRUE(t.window->isVisible());
        EXPECT_FALSE(t.program->finished());
        EXPECT_TRUE(t.opened.addresses.isEmpty());

        QTest::keyClick(t.window->windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(t.window->isVisible());
        EXPECT_TRUE(t.program->finished());
    }
}

// A name too long for its column shows whole in the cell's tip, summary or
// not; the summary stays meanwhile.
TEST(WindowTips, ACellsTipShowsWhileTheSummaryIsUp) {
    WindowTest t;
    t.open();
    t.addRows(1);
    const QString name = utf8("一个名字很长很长很长很长很长的伙伴网站");
    t.table.setCellText(1, col::SiteName, lm::text::gbk(name.toStdString()));
    auto& view = t.window->tableView();
    view.applyTableChanges();
    ASSERT_TRUE(view.isTextCut(1, col::SiteName));
    showSummary(t);
    auto& tips = t.window->balloonTips();
    ASSERT_NE(tips.shownNews(), nullptr);

    QTest::mouseMove(t.window->windowHandle(), inWindow(*t.window, *view.viewport(),
                                                        view.cellRect(1, col::SiteName).center()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tips.shownTip() != tips.shownNews() && tips.shownTip()->text() == name; },
        3 * lm::ui::BalloonTips::RestMs));
    EXPECT_NE(tips.shownNews(), nullptr);
}

} // namespace
