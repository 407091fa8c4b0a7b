// The window's view of the check store, with the real program behind it: a
// partner whose UTF-8 page links with https and the keyword. The link cell
// keeps what the regular reading gives; the tip, the corner mark and the
// details window tell what the link audit read.
#include "app/settings.h"
#include "app/window_program.h"
#include "support/fake_web.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/main_window.h"
#include "ui/table_view.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QChartView>
#include <QLineSeries>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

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

TEST(CheckFactsWindow, TipMarkAndDetailsShowTheAuditBesideTheCells) {
    FakeWeb web;
    web.serveBytes("/p1/", "<html><head><meta charset=\"utf-8\"></head><body><p>友情链接</p>"
                           "<a href=\"https://www.mysite.example/\">我的关键词</a></body></html>");
    TempDir dir;
    partnerFolder(dir, web, "一个名字很长很长很长很长很长很长的伙伴网站");
    const std::string a = web.server().authority();

    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    lm::ui::MainWindow window(table, program);
    window.show();
    auto& view = window.tableView();
    const auto tipAt = [&](int row, int column) {
        return window.tableTipAt(view.cellRect(row, column).center());
    };
    // Nothing stored yet: no tip of facts, no mark, no details.
    EXPECT_EQ(window.latestCheck(1), nullptr);
    EXPECT_TRUE(tipAt(1, col::Backlink).isEmpty());
    // A name cut by its column shows whole.
    EXPECT_EQ(tipAt(1, col::SiteName), utf8("一个名字很长很长很长很长很长很长的伙伴网站"));

    table.setFocusCell(1, 1);
    program.startUpdateSelected(window.feedback());
    ASSERT_TRUE(eventually([&] { return window.statusLine().text() == utf8("选中 1 更新"); }));

    // The regular reading counts only "http://" links: the cell says no link.
    EXPECT_EQ(lm::text::toUtf8(table.cellText(1, col::Backlink)), "没有链接");
    const lm::history::StoredUpdate* update = window.latestCheck(1);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->audit);
    EXPECT_EQ(update->audit->verdict, "linked");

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
    web.serve("/p1/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    TempDir dir;
    partnerFolder(dir, web, "青松网络");
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    lm::ui::MainWindow window(table, program);
    window.show();
    auto* updateAll = window.findChild<QWidget*>(QStringLiteral("更新全部按钮"));
    const auto runAll = [&] {
        window.statusLine().setText("before");
        click(updateAll);
        return eventually([&] { return window.statusLine().text() == utf8("全部更新完成"); });
    };
    ASSERT_TRUE(runAll());
    EXPECT_EQ(window.balloonTips().shownTip(), nullptr); // nothing lost

    web.serve("/p1/", "<p>没有友情链接了</p>");
    ASSERT_TRUE(runAll());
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
    web.serve("/p1/", "<a href=\"http://mysite.example/\">我的关键词</a>");
    TempDir dir;
    partnerFolder(dir, web, "青松网络", 2);
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    lm::ui::MainWindow window(table, program);
    window.show();
    auto* updateAll = window.findChild<QWidget*>(QStringLiteral("更新全部按钮"));
    const auto runAll = [&] {
        window.statusLine().setText("before");
        click(updateAll);
        return eventually([&] { return window.statusLine().text() == utf8("全部更新完成"); });
    };
    ASSERT_TRUE(runAll());
    EXPECT_EQ(window.balloonTips().shownTip(), nullptr);

    web.serve("/p1/", "<p>没有友情链接了</p>");
    ASSERT_TRUE(runAll());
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
    TempDir dir;
    const auto data = partnerFolder(dir, web, "青松网络");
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

    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    lm::ui::MainWindow window(table, program);
    window.show();
    EXPECT_NE(program.storeNotice().find("belongs to a newer version of linkmonitor"),
              std::string::npos)
        << program.storeNotice();
    EXPECT_EQ(program.checkStore(), nullptr);
    window.statusLine().setText("before");
    click(window.findChild<QWidget*>(QStringLiteral("更新全部按钮")));
    ASSERT_TRUE(eventually([&] { return window.statusLine().text() == utf8("全部更新完成"); }));
    EXPECT_EQ(readFile(), bytes);
}

// The details window of a partner with ten years of daily checks: its chart
// holds every count, its list every check, newest first.
TEST(CheckFactsWindow, DetailsOfTenYearsOfChecksShowTheirChartAndList) {
    FakeWeb web;
    TempDir dir;
    const auto data = partnerFolder(dir, web, "青松网络");
    {
        auto opened = lm::history::CheckStore::openForWriting(data / "checks.sqlite");
        ASSERT_TRUE(opened.store);
        recordDailyChecks(*opened.store, web.domain("p1"), "mysite.example",
                          lm::text::gbk("我的关键词"), 3650);
    }
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(dir.path()));
    lm::app::WindowProgram program(table, settings);
    lm::ui::MainWindow window(table, program);
    window.show();

    QWidget* details = window.openDetails(1);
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

} // namespace
