// "更新选中" and "更新全部" through the buttons, with the program's own
// settings and workers, against the loopback fake web.
#include "support/closed_port.h"
#include "support/files.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "text/codec.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <future>

using namespace lm::testsupport;

namespace {

struct UpdateButtonsTest : ::testing::Test, WindowTest {
    FakeWeb web;
    PartnerSite first{1}, second{2};

    void SetUp() override {
        web.writeEnginesFile(dir / "data");
        std::ofstream(dataFile("mirtal.txt")) << "0";
        first.serve(web);
        second.serve(web);
        open();
        table.appendPartnerRow();
        table.appendPartnerRow();
        first.fillRow(table, 1, web);
        second.fillRow(table, 2, web);
        ASSERT_TRUE(program->saveTable());
        QApplication::processEvents();
    }
    std::vector<std::pair<int, std::string>> savedResults(int row) const {
        lm::table::LinkTable saved;
        EXPECT_TRUE(saved.load(dir / "data" / "data.txt"));
        return resultCells(saved, row);
    }
};

TEST_F(UpdateButtonsTest, UpdateSelectedFillsTheFocusedRowAndSavesIt) {
    clickCell(window->tableView(), 2, 3);
    click(control("更新选中按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("选中 2 更新"); }))
        << status().toStdString();
    EXPECT_EQ(resultCells(table, 2), second.results());
    EXPECT_EQ(savedResults(2), second.results());
    EXPECT_EQ(resultCells(table, 1)[0].second, "") << "the other row is left alone";
    EXPECT_EQ(table.focusCell(), std::pair(-1, -1));
}

// A record the check store cannot keep during a run (another program holds
// the store's write lock, a real SQLite failure) is said on the window's
// status line, as the store's problems at open are, not only on standard
// error.
TEST_F(UpdateButtonsTest, RecordTheStoreCannotKeepIsSaidOnTheStatusLine) {
    QStringList shown;
    QObject receiver;
    QObject::connect(&window->statusLine(), &QLineEdit::textChanged, &receiver,
                     [&shown](const QString& text) { shown << text; });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dataFile("checks.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    clickCell(window->tableView(), 2, 3);
    click(control("更新选中按钮"));
    const auto notice = [&] { return shown.filter(utf8("检查记录未能保存：")); };
    EXPECT_TRUE(eventually([&] { return !notice().isEmpty(); })) << shown.join('|').toStdString();
    EXPECT_TRUE(eventually([&] { return status() == utf8("选中 2 更新"); }));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_FALSE(notice().isEmpty());
    EXPECT_TRUE(notice()[0].contains(QStringLiteral("checks.sqlite"))) << notice()[0].toStdString();
    EXPECT_TRUE(notice()[0].contains(QStringLiteral("locked"))) << notice()[0].toStdString();
    EXPECT_EQ(resultCells(table, 2), second.results()) << "the row's cells are kept all the same";
}

TEST_F(UpdateButtonsTest, UpdateAllFillsEveryRow) {
    click(control("更新全部按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("全部更新完成"); }))
        << status().toStdString();
    EXPECT_EQ(resultCells(table, 1), first.results());
    EXPECT_EQ(resultCells(table, 2), second.results());
    EXPECT_EQ(savedResults(2), second.results());
}

// News of a run that no mail server took is said on the status line after
// the run's own last word, and the digest waits in the mail outbox.
TEST_F(UpdateButtonsTest, NewsThatDidNotArriveIsSaidOnTheStatusLine) {
    const ClosedPort down;
    writePrivateFile(dataFile("monitor.ini"),
                     "desktop = no\nmail_to = me@example.com\nmail_from = monitor@example.com\n"
                     "smtp = smtp://127.0.0.1:" +
                         std::to_string(down.port()) + "\n");
    click(control("更新全部按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("全部更新完成"); }))
        << status().toStdString();
    web.serve(partnerTarget(first.name), "<p>没有了</p>");
    click(control("更新全部按钮"));
    EXPECT_TRUE(eventually([&] { return status() == utf8("提醒没有送达：邮件（1 条待发）"); }))
        << status().toStdString();
    EXPECT_EQ(program->checkStore()->waitingMessages("mail").size(), 1u);
}

// The day's update is an update of all rows that ran to its end: not an
// update of the selected row, not a stopped run.
TEST_F(UpdateButtonsTest, OnlyAnUpdateOfAllRowsToItsEndIsTheDaysUpdate) {
    const lm::history::CheckStore& store = *program->checkStore();
    clickCell(window->tableView(), 2, 3);
    click(control("更新选中按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("选中 2 更新"); }));
    click(control("更新全部按钮"));
    program->stopUpdates();
    ASSERT_TRUE(eventually([&] { return status() == utf8("已停止更新"); }))
        << status().toStdString();
    EXPECT_EQ(store.lastDayUpdateEndMs(), std::nullopt);

    const auto started = std::chrono::system_clock::now();
    click(control("更新全部按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("全部更新完成"); }))
        << status().toStdString();
    const auto ended = store.lastDayUpdateEndMs();
    ASSERT_TRUE(ended);
    EXPECT_GE(
        *ended,
        std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count());
}

TEST_F(UpdateButtonsTest, UpdateSelectedWithoutAFocusCellAsksWhileTheWindowStaysUsable) {
    window->statusLine().setText("before");
    click(control("更新选中按钮"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = shownBox()) != nullptr; }));
    EXPECT_EQ(box->text(), utf8("请先选中需要更新的行！"));
    EXPECT_EQ(box->windowTitle(), utf8("行未选中"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // The box is the worker's: it has no owner and blocks no window.
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The worker waits for OK; the window meanwhile takes input.
    click(control("加入行按钮"));
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(status(), utf8(" 新增加了一行"));
    click(box->button(QMessageBox::Ok));
    EXPECT_TRUE(eventually([&] { return status() == utf8("选中 -1 更新"); }));
}

// Closing the window shuts the program itself down: a worker still inside a
// fetch then shows nothing more and saves nothing.
TEST_F(UpdateButtonsTest, ClosingTheWindowKeepsARunningWorkerFromShowingAndSaving) {
    std::promise<void> arrival, release;
    const std::future<void> arrived = arrival.get_future();
    const std::shared_future<void> released = release.get_future().share();
    web.server().route(partnerTarget(first.name), [&](const HttpRequest&) {
        arrival.set_value();
        released.wait();
        return HttpReply::page(lm::text::gbk(PartnerSite::HomePage));
    });
    click(control("更新全部按钮"));
    ASSERT_TRUE(eventually(
        [&] { return arrived.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const QString shown = status();
    const auto savedBefore = savedResults(1);

    press(control("更新全部按钮"), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(program->finished());
    release.set_value();
    // The check under way still writes its cells; nothing after it runs.
    ASSERT_TRUE(eventually([&] { return resultCells(table, 1)[0] == first.results()[0]; }));
    QTest::qWait(200);
    EXPECT_EQ(status(), shown);
    EXPECT_EQ(savedResults(1), savedBefore);
    EXPECT_NE(resultCells(table, 1), first.results()) << "the other checks did not run";
    EXPECT_FALSE(table.save(dir / "data" / "data.txt"));
}

// Rows X, A and B, where A's page answers only when the test lets it and B
// does not link: the user deletes X (above A) or A itself while A is being
// checked, through either button. Every result stays with its partner, in
// the table, the table file and the store, and a deleted row leaves nothing.
struct DeleteDuringUpdate {
    const char* button;
    int deleted; // 1: X, above the row being checked; 2: A, the row being checked
};

struct DeleteDuringUpdateTest : ::testing::TestWithParam<DeleteDuringUpdate>, WindowTest {};

TEST_P(DeleteDuringUpdateTest, ResultsStayWithTheirPartner) {
    namespace col = lm::table::col;
    const DeleteDuringUpdate c = GetParam();
    const bool all = std::string_view(c.button) == "更新全部按钮";
    FakeWeb web;
    const PartnerSite x{1}, a{2}, b{3};
    x.serve(web);
    a.serve(web);
    b.serve(web, "<p>没有友情链接</p>");
    std::promise<void> arrival, release;
    const std::shared_future<void> released = release.get_future().share();
    // The server's thread is let go whatever the test meets.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) {
        if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            release.set_value();
    });
    web.server().route(partnerTarget(a.name), [&](const HttpRequest&) {
        arrival.set_value();
        released.wait();
        return HttpReply::page(lm::text::gbk(PartnerSite::HomePage));
    });
    web.writeEnginesFile(dir / "data");
    std::ofstream(dataFile("mirtal.txt")) << "0";
    open();
    addRows(3);
    x.fillRow(table, 1, web);
    a.fillRow(table, 2, web);
    b.fillRow(table, 3, web);
    ASSERT_TRUE(program->saveTable());
    auto& view = window->tableView();

    if (!all) clickCell(view, 2, col::SiteName);
    click(control(c.button));
    const std::future<void> arrived = arrival.get_future();
    ASSERT_TRUE(eventually(
        [&] { return arrived.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // A click on the focus cell would start its edit.
    if (table.cursorRow() != c.deleted) clickCell(view, c.deleted, col::SiteName);
    click(control("删除行按钮"));
    ASSERT_EQ(table.rowCount(), 3);
    release.set_value();
    const QString done = all ? utf8("全部更新完成") : utf8("选中 2 更新");
    ASSERT_TRUE(eventually([&] { return status() == done; })) << status().toStdString();

    // The partners left, in row order, and what each must show now.
    ResultCells bResults = b.results();
    bResults.front().second = "没有链接";
    bResults.back().second = "无";
    const ResultCells none = {{5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""}};
    struct Left {
        const PartnerSite* site;
        ResultCells cells;
    };
    const std::vector<Left> left =
        c.deleted == 1
            ? std::vector<Left>{{&a, a.results()}, {&b, all ? bResults : none}}
            : std::vector<Left>{{&x, all ? x.results() : none}, {&b, all ? bResults : none}};
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(dataFile("data.txt")));
    const lm::history::CheckStore* store = program->checkStore();
    ASSERT_NE(store, nullptr);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        SCOPED_TRACE(left[i].site->name);
        EXPECT_EQ(table.cellText(row, col::SiteName), left[i].site->name);
        EXPECT_EQ(resultCells(table, row), left[i].cells);
        EXPECT_EQ(resultCells(saved, row), left[i].cells);
        const auto latest =
            store->latest(web.domain(left[i].site->name), "mysite.example", "我的关键词");
        ASSERT_EQ(latest.has_value(), left[i].cells != none);
        if (!latest) continue;
        EXPECT_EQ(latest->row, row);
        ASSERT_EQ(latest->checks.size(), 6u);
        EXPECT_EQ(latest->checks[0].cells.front(), left[i].cells.front().second);
        EXPECT_EQ(latest->checks[1].cells.front(), left[i].cells[1].second);
    }
    const PartnerSite& gone = c.deleted == 1 ? x : a;
    EXPECT_EQ(store->latest(web.domain(gone.name), "mysite.example", "我的关键词").has_value(),
              all && c.deleted == 1)
        << "only X, deleted after its own update, was recorded";
}

INSTANTIATE_TEST_SUITE_P(BothButtons, DeleteDuringUpdateTest,
                         ::testing::Values(DeleteDuringUpdate{"更新选中按钮", 1},
                                           DeleteDuringUpdate{"更新选中按钮", 2},
                                           DeleteDuringUpdate{"更新全部按钮", 1},
                                           DeleteDuringUpdate{"更新全部按钮", 2}));

} // namespace

namespace {

// Ctrl+Break in the middle of a 20-row update-all: the title counted the
// rows, the run ends after the check under way with "已停止更新", the title
// returns, and the rows after it keep their empty cells in a whole table file.
TEST(StopUpdates, CtrlBreakStopsUpdateAllAfterTheCheckUnderWay) {
    WindowTest t;
    FakeWeb web;
    web.writeEnginesFile(t.dir / "data");
    std::ofstream(t.dataFile("mirtal.txt")) << "200";
    t.open();
    const QString title = t.window->windowTitle();
    for (int k = 1; k <= 20; ++k) {
        PartnerSite(k).serve(web);
        t.table.appendPartnerRow();
        PartnerSite(k).fillRow(t.table, k, web);
    }
    ASSERT_TRUE(t.program->saveTable());
    click(t.control("更新全部按钮"));
    ASSERT_TRUE(eventually([&] { return t.status() == utf8("更新第 2 行"); }));
    EXPECT_TRUE(eventually([&] {
        return t.window->windowTitle().startsWith(title + QStringLiteral(" — ")) &&
               t.window->windowTitle().endsWith(QStringLiteral("/20"));
    })) << t.window->windowTitle().toStdString();
    QTest::keyClick(t.window.get(), Qt::Key_Pause, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return t.status() == utf8("已停止更新"); }))
        << t.status().toStdString();
    EXPECT_TRUE(eventually([&] { return t.window->windowTitle() == title; }));
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(t.dataFile("data.txt")));
    ASSERT_EQ(saved.rowCount(), 21);
    EXPECT_EQ(resultCells(saved, 1), PartnerSite(1).results());
    for (int row = 6; row <= 20; ++row)
        EXPECT_EQ(resultCells(saved, row)[0].second, "") << row;
}

} // namespace
