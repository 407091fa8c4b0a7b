// The window's view of the check store, with the real program behind it: a
// partner whose UTF-8 page links with https and the keyword. The link cell
// keeps what the regular reading gives; the tip, the corner mark and the
// details window tell what the link audit read.
#include "support/fake_web.h"
#include "support/files.h"
#include "support/partner_sites.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/check_facts.h"
#include "ui/main_window.h"
#include "ui/table_view.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QContextMenuEvent>
#include <QDateTimeAxis>
#include <QDialog>
#include <QLineSeries>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// A data folder with the engines on the fake web and `rows` identical rows
// of one partner.
std::filesystem::path partnerFolder(const TempDir& dir, FakeWeb& web, const char* name,
                                    int rows = 1) {
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    web.writeEnginesFile(data);
    lm::table::LinkTable typed;
    typed.applyColumnLayout();
    for (int row = 1; row <= rows; ++row) {
        typed.appendPartnerRow();
        typed.setCellText(row, col::Target, "mysite.example");
        typed.setCellText(row, col::Keyword, lm::text::gbk("我的关键词"));
        typed.setCellText(row, col::SiteName, lm::text::gbk(name));
        typed.setCellText(row, col::Domain, web.domain("p1"));
    }
    EXPECT_TRUE(typed.save(data / "data.txt"));
    return data;
}

// Clicks "更新全部" and waits for the run's end on the status line.
bool updateAll(WindowTest& t) {
    t.window->statusLine().setText("before");
    click(t.control("更新全部按钮"));
    return eventually([&] { return t.status() == utf8("全部更新完成"); });
}

TEST(CheckFactsWindow, TipMarkAndDetailsShowTheAuditBesideTheCells) {
    FakeWeb web;
    web.serveBytes("/p1/", "<html><head><meta charset=\"utf-8\"></head><body><p>友情链接</p>"
                           "<a href=\"https://www.mysite.example/\">我的关键词</a></body></html>");
    WindowTest t;
    partnerFolder(t.dir, web, "一个名字很长很长很长很长很长很长的伙伴网站");
    const std::string a = web.server().authority();
    t.open();
    auto& window = *t.window;
    auto& view = window.tableView();
    const auto tipAt = [&](int row, int column) {
        return window.tableTipAt(view.cellRect(row, column).center());
    };
    // Nothing stored yet: no tip of facts, no mark, no details.
    EXPECT_EQ(window.latestCheck(1), nullptr);
    EXPECT_TRUE(tipAt(1, col::Backlink).isEmpty());
    // A name cut by its column shows whole.
    EXPECT_EQ(tipAt(1, col::SiteName), utf8("一个名字很长很长很长很长很长很长的伙伴网站"));

    t.table.setFocusCell(1, 1);
    t.program->startUpdateSelected(window.feedback());
    ASSERT_TRUE(eventually([&] { return t.status() == utf8("选中 1 更新"); }));

    // The regular reading counts only "http://" links: the cell says no link.
    EXPECT_EQ(lm::text::toUtf8(t.table.cellText(1, col::Backlink)), "没有链接");
    const lm::history::StoredUpdate* update = window.latestCheck(1);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->audit);
    EXPECT_EQ(update->audit->verdict.known(), lm::page::AuditVerdict::Linked);

    const QString linkTip = tipAt(1, col::Backlink);
    EXPECT_TRUE(linkTip.contains(utf8("链接审核：有链接，锚文字含关键词")))
        << linkTip.toStdString();
    EXPECT_TRUE(linkTip.contains(utf8("锚文字：我的关键词"))) << linkTip.toStdString();
    EXPECT_TRUE(linkTip.contains(utf8("指向本站的链接 1 个"))) << linkTip.toStdString();
    const QString countTip = tipAt(1, col::BaiduIndex);
    EXPECT_TRUE(countTip.contains(utf8("请求地址：http://") + QString::fromStdString(a) +
                                  "/baidu?word=site%3A"))
        << countTip.toStdString();
    EXPECT_TRUE(countTip.contains(utf8("HTTP 状态：404"))) << countTip.toStdString();
    // Outside the result cells the table keeps its own tip.
    EXPECT_TRUE(tipAt(1, col::Keyword).isEmpty());

    // The corner mark: drawn in the link cell's top right corner, the text stays.
    const QRect cell = view.cellRect(1, col::Backlink);
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(cell.right() - 1, cell.top() + 1), QColor(255, 140, 0));
    EXPECT_NE(shot.pixelColor(view.cellRect(1, col::BaiduIndex).right() - 1,
                              view.cellRect(1, col::BaiduIndex).top() + 1),
              QColor(255, 140, 0));

    QWidget* details = window.openDetails(1);
    ASSERT_NE(details, nullptr);
    auto* links = details->findChild<QTableWidget*>(QStringLiteral("链接列表"));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->rowCount(), 1);
    EXPECT_EQ(links->item(0, 1)->text(), utf8("我的关键词"));
    EXPECT_TRUE(links->item(0, 4)->text().contains("https://www.mysite.example/"));
    details->close();
}

// Two runs of update-all: the second finds the partner's link gone. The
// status texts stay; a balloon over the status line names the partner, and
// its link cell carries the red mark.
TEST(CheckFactsWindow, AnUpdateThatLosesALinkSaysSoInABalloonAndMarksTheRowRed) {
    FakeWeb web;
    PartnerSite(1).serve(web); // links, and every engine shows its count
    WindowTest t;
    partnerFolder(t.dir, web, "青松网络");
    t.open();
    auto& window = *t.window;
    ASSERT_TRUE(updateAll(t));
    EXPECT_EQ(window.balloonTips().shownTip(), nullptr) << "nothing to say";

    web.serve("/p1/", "<p>没有友情链接了</p>");
    ASSERT_TRUE(updateAll(t));
    ASSERT_NE(window.balloonTips().shownTip(), nullptr);
    EXPECT_EQ(window.balloonTips().shownTip()->text(),
              utf8("1 个伙伴不再链接到你的网站：青松网络"));
    const QRect cell = window.tableView().cellRect(1, col::Backlink);
    const QImage shot = window.tableView().viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(cell.right() - 1, cell.top() + 1), QColor(220, 0, 0));
}

// Two rows naming one partner are one partner: the balloon names it once,
// and both its link cells carry the red mark.
TEST(CheckFactsWindow, TwoIdenticalRowsAreNamedOnceAndBothMarked) {
    FakeWeb web;
    PartnerSite(1).serve(web); // links, and every engine shows its count
    WindowTest t;
    partnerFolder(t.dir, web, "青松网络", 2);
    t.open();
    auto& window = *t.window;
    ASSERT_TRUE(updateAll(t));
    EXPECT_EQ(window.balloonTips().shownTip(), nullptr);

    web.serve("/p1/", "<p>没有友情链接了</p>");
    ASSERT_TRUE(updateAll(t));
    ASSERT_NE(window.balloonTips().shownTip(), nullptr);
    EXPECT_EQ(window.balloonTips().shownTip()->text(),
              utf8("1 个伙伴不再链接到你的网站：青松网络"));
    const QImage shot = window.tableView().viewport()->grab().toImage();
    for (int row : {1, 2}) {
        const QRect cell = window.tableView().cellRect(row, col::Backlink);
        EXPECT_EQ(shot.pixelColor(cell.right() - 1, cell.top() + 1), QColor(220, 0, 0)) << row;
    }
}

// A store written by a newer version of the program: the window says so,
// and its update runs record nothing and leave the file as it is.
TEST(CheckFactsWindow, AStoreOfANewerProgramIsSaidAndLeftAsItIs) {
    FakeWeb web;
    web.serve("/p1/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    WindowTest t;
    const auto data = partnerFolder(t.dir, web, "青松网络");
    const auto file = data / "checks.sqlite";
    {
        auto opened = lm::history::CheckStore::openForWriting(file);
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 3);
    }
    const auto readFile = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string bytes = readFile();
    bytes[63] = 9; // user_version 9
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    t.open();
    EXPECT_NE(t.program->storeNotice().find("belongs to a newer version of linkmonitor"),
              std::string::npos)
        << t.program->storeNotice();
    EXPECT_EQ(t.program->checkStore(), nullptr);
    ASSERT_TRUE(updateAll(t));
    EXPECT_EQ(readFile(), bytes);
}

// The details window of a partner with ten years of daily checks: its chart
// holds every count, its list every check, newest first.
TEST(CheckFactsWindow, DetailsOfTenYearsOfChecksShowTheirChartAndList) {
    FakeWeb web;
    WindowTest t;
    const auto data = partnerFolder(t.dir, web, "青松网络");
    {
        auto opened = lm::history::CheckStore::openForWriting(data / "checks.sqlite");
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 3650);
    }
    t.open();

    QWidget* details = t.window->openDetails(1);
    ASSERT_NE(details, nullptr);
    auto* list = details->findChild<QTableView*>(QStringLiteral("检查历史"));
    ASSERT_NE(list, nullptr);
    // The window shows at once; the history fills in once read.
    ASSERT_TRUE(eventually([&] { return list->model() != nullptr; }));
    auto* chart = details->findChild<QChartView*>(QStringLiteral("历史图表"));
    ASSERT_NE(chart, nullptr);
    const auto series = chart->chart()->series();
    ASSERT_EQ(series.size(), 5);
    // Baidu, every day, one point in every five drawn (and the last).
    EXPECT_EQ(static_cast<QLineSeries*>(series[0])->count(), 3650 / 5 + 1);
    EXPECT_EQ(list->model()->rowCount(), 3650);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), QStringLiteral("4649(1)"))
        << "the newest first";
    details->close();
}

// The details window fits the screen it opens on, its frame included, and
// its facts keep their size and scroll where the screen is too small for
// them. The tests run it on a 1024 x 768 screen too.
TEST(CheckFactsWindow, DetailsFitTheScreenAndScrollWhereItIsSmall) {
    FakeWeb web;
    WindowTest t;
    const auto data = partnerFolder(t.dir, web, "青松网络");
    {
        auto opened = lm::history::CheckStore::openForWriting(data / "checks.sqlite");
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 3);
    }
    t.open();
    QWidget* details = t.window->openDetails(1);
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(details));
    const QRect area = details->screen()->availableGeometry();
    SCOPED_TRACE(
        QStringLiteral("screen %1 x %2").arg(area.width()).arg(area.height()).toStdString());
    if (const char* screen = std::getenv("LM_TEST_SCREEN")) { // the screen the run asked for
        EXPECT_EQ(QStringLiteral("%1x%2").arg(area.width()).arg(area.height()).toStdString(),
                  screen);
    }
    EXPECT_TRUE(area.contains(details->frameGeometry()));
    const QRect outside = details->frameGeometry(), inside = details->geometry();
    const QSize room = area.size() - (outside.size() - inside.size());
    EXPECT_EQ(details->size(), QSize(860, 820).boundedTo(room));
    auto* scroll = details->findChild<QScrollArea*>(QStringLiteral("检查详情滚动区"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->widget()->height(), 820);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, room.height() < 820);
    details->close();
}

// The row menu opens from what the user does, delivered as Qt delivers it:
// a right click through the window, a context-menu event to the table's
// viewport, the Menu key and Shift+F10 at the focus cell. Its "检查详情…"
// opens the details of the row it was opened for.
TEST(RowMenu, OpensFromAClickOrAKeyAndLeadsToTheRowsDetails) {
    FakeWeb web;
    WindowTest t;
    const auto data = partnerFolder(t.dir, web, "青松网络");
    {
        lm::table::LinkTable typed;
        ASSERT_TRUE(typed.load(data / "data.txt"));
        typed.appendPartnerRow(); // row 2: never checked
        typed.setCellText(2, col::Domain, "never.example");
        ASSERT_TRUE(typed.save(data / "data.txt"));
        auto opened = lm::history::CheckStore::openForWriting(data / "checks.sqlite");
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 3);
    }
    t.open();
    auto& view = t.window->tableView();
    QMenu& menu = t.window->rowMenu();
    // Whether the menu is on screen, with "检查详情…" enabled or not.
    const auto menuShows = [&](bool detailsEnabled) {
        const bool shown = eventually([&] { return menu.isVisible(); });
        const QList<QAction*> actions = menu.actions();
        const bool ok = shown && !actions.isEmpty() && actions[0]->text() == utf8("检查详情…") &&
                        actions[0]->isEnabled() == detailsEnabled;
        menu.hide();
        return ok;
    };

    clickCell(view, 1, col::Keyword, Qt::RightButton);
    EXPECT_TRUE(menuShows(true)) << "a right click on a checked row";
    EXPECT_EQ(t.table.focusCell(), std::pair(-1, -1)) << "a right click edits nothing";
    clickCell(view, 2, col::Keyword, Qt::RightButton);
    EXPECT_TRUE(menuShows(false)) << "a row without a stored check";
    clickCell(view, 0, col::Keyword, Qt::RightButton);
    EXPECT_TRUE(menuShows(false)) << "the header row";

    const QPoint inCell = view.cellRect(1, col::Domain).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inCell, view.viewport()->mapToGlobal(inCell));
    QApplication::sendEvent(view.viewport(), &event);
    EXPECT_TRUE(menuShows(true)) << "a context-menu event to the viewport";

    QTest::keyClick(&view, Qt::Key_Menu);
    EXPECT_TRUE(menuShows(false)) << "the Menu key without a focus cell";
    clickCell(view, 1, col::SiteName);
    QTest::keyClick(&view, Qt::Key_Menu);
    EXPECT_TRUE(menuShows(true)) << "the Menu key at row 1";
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menuShows(true)) << "Shift+F10 at row 1";
    clickCell(view, 2, col::SiteName);
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menuShows(false)) << "Shift+F10 at row 2";

    clickCell(view, 1, col::Keyword, Qt::RightButton);
    ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier,
                      menu.actionGeometry(menu.actions()[0]).center());
    QDialog* details = nullptr;
    ASSERT_TRUE(eventually([&] {
        details = t.window->findChild<QDialog*>(QStringLiteral("检查详情窗口"));
        return details && details->isVisible();
    }));
    EXPECT_TRUE(details->windowTitle().endsWith(QString::fromStdString(web.domain("p1"))));
    details->close();
}

// However long the history, the chart's date axis shows each tick as a day
// of its own, from the first check's day to the last one's.
TEST(CheckFactsWindow, TheChartsDateAxisShowsDistinctDaysForAnyHistory) {
    for (const int days : {1, 7, 60, 3650}) {
        SCOPED_TRACE(days);
        FakeWeb web;
        WindowTest t;
        const auto data = partnerFolder(t.dir, web, "青松网络");
        {
            auto opened = lm::history::CheckStore::openForWriting(data / "checks.sqlite");
            ASSERT_TRUE(opened.store);
            recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                              lm::text::gbk("我的关键词"), days);
        }
        t.open();
        QWidget* details = t.window->openDetails(1);
        ASSERT_NE(details, nullptr);
        auto* chart = details->findChild<QChartView*>(QStringLiteral("历史图表"));
        ASSERT_NE(chart, nullptr);
        QDateTimeAxis* axis = nullptr;
        ASSERT_TRUE(eventually([&] {
            const auto axes = chart->chart()->axes(Qt::Horizontal);
            axis = axes.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis*>(axes.first());
            return axis != nullptr;
        }));
        const int ticks = axis->tickCount();
        ASSERT_GE(ticks, 2);
        EXPECT_LE(ticks, 8) << "readable: few labels";
        const qint64 from = axis->min().toMSecsSinceEpoch(), to = axis->max().toMSecsSinceEpoch();
        QStringList labels;
        for (int i = 0; i < ticks; ++i)
            labels << QDateTime::fromMSecsSinceEpoch(from + (to - from) * i / (ticks - 1))
                          .toString(axis->format());
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), ticks)
            << labels.join(' ').toStdString();
        const auto now = QDateTime::currentDateTime();
        EXPECT_LE(axis->min(), now.addDays(-days));
        EXPECT_GE(axis->max(), now.addDays(-1));
        details->close();
    }
}

// After an update, one balloon says what needs the user, most urgent first,
// naming the rows: a lost link, a partner that refuses connections, one
// that began to answer 403 with a challenge page, one whose https link the
// regular reading misses, and one whose home page became an image; none of
// their engines shows a count. It stays while the user works on, and a
// click on a name gives that row the focus. The rows' corner marks tell the
// same, each in its colour. The blocking and the image are said when they
// begin: the next run leaves them out.
TEST(RunSummary, NamesWhatNeedsTheUserAndLeadsToTheRow) {
    namespace col = lm::table::col;
    FakeWeb web;
    WindowTest t;
    web.writeEnginesFile(t.dir / "data");
    std::ofstream(t.dataFile("mirtal.txt")) << "0";
    web.serve("/p1/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    web.serve("/p3/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    web.serveBytes("/p4/", "<html><head><meta charset=\"utf-8\"></head><body>"
                           "<a href=\"https://www.mysite.example/\">我的关键词</a></body></html>");
    web.serve("/p5/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    t.open();
    t.addRows(5);
    const char* names[] = {"失链伙伴", "拒绝伙伴", "拦截伙伴", "加密伙伴", "图片伙伴"};
    for (int row = 1; row <= 5; ++row) {
        t.table.setCellText(row, col::Target, "mysite.example");
        t.table.setCellText(row, col::Keyword, lm::text::gbk("我的关键词"));
        t.table.setCellText(row, col::SiteName, lm::text::gbk(names[row - 1]));
        t.table.setCellText(row, col::Domain,
                            row == 2 ? std::string("127.0.0.1:1")
                                     : web.domain("p" + std::to_string(row)));
    }
    ASSERT_TRUE(t.program->saveTable());
    auto& tips = t.window->balloonTips();
    ASSERT_TRUE(updateAll(t));
    web.serve("/p1/", "<p>没有友情链接了</p>");
    web.serveReply("/p3/", HttpReply::page(readFile(std::filesystem::path(LM_TEST_DATA_DIR) /
                                                    "audit" / "challenge_403.html"),
                                           403));
    HttpReply image = HttpReply::page("\x89PNG\r\n\x1a\n");
    image.headers = {{"Content-Type", "image/png"}};
    web.serveReply("/p5/", image);
    tips.hideTip();
    ASSERT_TRUE(updateAll(t));

    const lm::ui::BalloonTip* tip = tips.shownTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(),
              utf8("1 个伙伴不再链接到你的网站：失链伙伴\n"
                   "1 个网页无法获取：拒绝伙伴\n"
                   "1 个伙伴的网站拦住了本程序：拦截伙伴\n"
                   "1 个伙伴的网站首页不是 HTML 网页：图片伙伴\n"
                   "1 个伙伴经链接审核其实链接了你的网站：加密伙伴\n"
                   "5 个伙伴的收录数搜索引擎页面没有显示：失链伙伴、拒绝伙伴、拦截伙伴 等"));
    EXPECT_EQ(t.status(), utf8("全部更新完成")) << "the status text stays";

    // The marks, in the order of the rows: red, grey, grey, orange on the
    // link cells; grey on the counts no engine showed.
    auto& view = t.window->tableView();
    const QImage shot = view.viewport()->grab().toImage();
    const auto markAt = [&](int row, int column) {
        const QRect cell = view.cellRect(row, column);
        return shot.pixelColor(cell.right() - 3, cell.top() + 1);
    };
    const QColor red(220, 0, 0), grey(128, 128, 128), orange(255, 140, 0);
    EXPECT_EQ(markAt(1, col::Backlink), red);
    EXPECT_EQ(markAt(2, col::Backlink), grey);
    EXPECT_EQ(markAt(3, col::Backlink), grey);
    EXPECT_EQ(markAt(4, col::Backlink), orange);
    EXPECT_EQ(markAt(4, col::BaiduIndex), grey);
    EXPECT_EQ(markAt(4, col::YahooLinks), grey);
    EXPECT_EQ(markAt(5, col::Backlink), grey);
    // Each tip says what its mark means first.
    const auto tipAt = [&](int row, int column) {
        return t.window->tableTipAt(view.cellRect(row, column).center());
    };
    EXPECT_TRUE(tipAt(1, col::Backlink).startsWith(utf8("红色标记：")))
        << tipAt(1, 5).toStdString();
    EXPECT_TRUE(tipAt(2, col::Backlink).startsWith(utf8("灰色标记：")));
    EXPECT_TRUE(tipAt(4, col::Backlink).startsWith(utf8("橙色标记：")));
    EXPECT_TRUE(
        tipAt(4, col::GoogleIndex).startsWith(utf8("灰色标记：搜索引擎的页面没有显示数量")));

    // The user works on; the balloon stays. A click on a name goes there.
    clickCell(view, 1, col::Keyword);
    ASSERT_EQ(tips.shownTip(), tip);
    int blockedLink = -1;
    for (int link = 0; link < 10; ++link)
        if (t.window->summaryRow(link) == t.table.rowId(3) && blockedLink < 0) blockedLink = link;
    ASSERT_GE(blockedLink, 0);
    const QRect name = tip->linkRect(blockedLink);
    ASSERT_FALSE(name.isEmpty());
    QTest::mouseClick(tip->windowHandle(), Qt::LeftButton, Qt::NoModifier, name.center());
    EXPECT_TRUE(eventually([&] { return tips.shownTip() == nullptr; }));
    EXPECT_EQ(t.table.focusCell(), std::pair(3, col::SiteName));

    // Still blocked, still an image: nothing new of them.
    ASSERT_TRUE(updateAll(t));
    ASSERT_NE(tips.shownTip(), nullptr);
    EXPECT_EQ(tips.shownTip()->text(),
              utf8("1 个网页无法获取：拒绝伙伴\n"
                   "1 个伙伴经链接审核其实链接了你的网站：加密伙伴\n"
                   "5 个伙伴的收录数搜索引擎页面没有显示：失链伙伴、拒绝伙伴、拦截伙伴 等"));
}

// A store damaged in its pages does not hold the window back: the window
// shows with no notice from the open, the check beside it moves the store
// aside, the table file stays as it was, and the next update is recorded in
// a new store.
TEST(CheckFactsWindow, AStoreDamagedInItsPagesIsMovedAsideWhileTheWindowShows) {
    FakeWeb web;
    web.serve("/p1/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    WindowTest t;
    const auto data = partnerFolder(t.dir, web, "青松网络");
    const auto file = data / "checks.sqlite";
    {
        auto opened = lm::history::CheckStore::openForWriting(file);
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 60);
    }
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 4096u * 3);
    // The header and the schema's page stay; every page after them is scrambled.
    for (std::size_t i = 4096; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const auto tableBytes = [&] {
        std::ifstream in(data / "data.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string table0 = tableBytes();
    const auto asideFiles = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(data))
            n += entry.path().filename().string().starts_with("checks_unreadable_");
        return n;
    };

    t.open();

    EXPECT_EQ(t.program->storeNotice(), "");
    ASSERT_TRUE(eventually([&] { return asideFiles() == 1; }));
    EXPECT_EQ(tableBytes(), table0);
    ASSERT_TRUE(updateAll(t));
    ASSERT_TRUE(eventually([&] {
        return t.program->checkStore()
            ->latest(web.domain("p1"), "mysite.example", "我的关键词")
            .has_value();
    }));
    EXPECT_EQ(t.program->checkStore()->history(web.domain("p1")).size(), 1u);
    EXPECT_EQ(asideFiles(), 1);
}

// Codes a newer program wrote are shown as unknown, with the code, never as
// a reason or verdict this program knows.
TEST(CheckFacts, CodesOfANewerProgramAreShownAsUnknown) {
    lm::history::StoredUpdate update;
    lm::history::StoredCheck check;
    check.kind = lm::checks::CheckKind::Backlink;
    check.ran = true;
    check.requestedUrl = "http://a.example/";
    check.noAnswer = lm::text::Coded<lm::net::NoAnswerReason>::read("unplugged");
    update.checks.push_back(check);
    lm::history::StoredAudit audit;
    audit.verdict = lm::history::StoredVerdict::read("linked_twice");
    update.audit = audit;
    const QString tip = lm::ui::checkTip(update, col::Backlink);
    EXPECT_TRUE(tip.contains(utf8("无法获取网页：未知（unplugged）"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(utf8("链接审核：未知（linked_twice）"))) << tip.toStdString();
}

} // namespace
