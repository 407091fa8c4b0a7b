// "更新选中" and "更新全部" through the buttons, with the program's own
// settings and workers, against the loopback fake web.
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "text/codec.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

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

TEST_F(UpdateButtonsTest, UpdateAllFillsEveryRow) {
    click(control("更新全部按钮"));
    ASSERT_TRUE(eventually([&] { return status() == utf8("全部更新完成"); }))
        << status().toStdString();
    EXPECT_EQ(resultCells(table, 1), first.results());
    EXPECT_EQ(resultCells(table, 2), second.results());
    EXPECT_EQ(savedResults(2), second.results());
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

} // namespace
