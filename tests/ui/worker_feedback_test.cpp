// Status texts, message boxes and run reports that workers send to the window.
#include "text/codec.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace lm::testsupport;
using lm::text::gbk;

namespace {

struct WorkerFeedbackTest : ::testing::Test, WindowTest {
    void SetUp() override { open(); }
};

TEST_F(WorkerFeedbackTest, AWorkersStatusIsOnScreenWhenTheCallReturns) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        window->feedback().showStatus(gbk("友情外链认证中"));
        returned = true;
    });
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(status(), utf8("友情外链认证中"));
}

TEST_F(WorkerFeedbackTest, AfterShutdownHasBegunNothingIsShownAndNoWorkerWaits) {
    window->statusLine().setText("last");
    window->feedback().close();
    std::thread worker([this] {
        window->feedback().showStatus(gbk("更新第 1 行"));
        window->feedback().showMessage(gbk("有空白行，请删除无用的空白行！"), gbk("空白行提示"));
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(status(), "last");
    EXPECT_EQ(shownBox(), nullptr);
}

// The window learns of each row done and of the run's end from the worker's
// reports, on its own thread and in the order the worker made them; the
// worker does not wait for it.
TEST_F(WorkerFeedbackTest, RowReportsReachTheWindowBeforeTheRunsEnd) {
    using lm::checks::RunEnd;
    std::vector<std::string> seen;
    QObject::connect(&window->feedback(), &lm::ui::WindowFeedback::rowFinished, window.get(),
                     [&](const RunEnd::Row& row) {
                         EXPECT_EQ(QThread::currentThread(), window->thread());
                         seen.push_back("row " + std::to_string(row.index));
                     });
    QObject::connect(&window->feedback(), &lm::ui::WindowFeedback::runFinished, window.get(),
                     [&](const RunEnd& run) {
                         EXPECT_EQ(QThread::currentThread(), window->thread());
                         seen.push_back("end of " + std::to_string(run.rows.size()));
                     });
    RunEnd run;
    run.rows = {{.index = 1}, {.index = 2}};
    std::thread worker([&] {
        for (const RunEnd::Row& row : run.rows)
            window->feedback().rowDone(row);
        window->feedback().runEnded(run);
    });
    worker.join();
    EXPECT_TRUE(eventually([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"row 1", "row 2", "end of 2"}));
}

// The window keeps handling events while the worker reports (no join first):
// every report still arrives, in the order it was sent, with what it carried.
TEST_F(WorkerFeedbackTest, ReportsSentWhileTheWindowIsBusyArriveAllInOrder) {
    using lm::checks::RunEnd;
    constexpr int Rows = 200;
    std::vector<int> progress, rows;
    bool ended = false;
    QObject::connect(&window->feedback(), &lm::ui::WindowFeedback::progressChanged, window.get(),
                     [&](int done, int) { progress.push_back(done); });
    QObject::connect(&window->feedback(), &lm::ui::WindowFeedback::rowFinished, window.get(),
                     [&](const RunEnd::Row& row) { rows.push_back(row.index); });
    QObject::connect(&window->feedback(), &lm::ui::WindowFeedback::runFinished, window.get(),
                     [&](const RunEnd&) { ended = true; });
    std::thread worker([&] {
        for (int i = 1; i <= Rows; ++i) {
            window->feedback().showProgress(i, Rows);
            window->feedback().rowDone({.index = i});
        }
        window->feedback().runEnded({});
    });
    EXPECT_TRUE(eventually([&] { return ended; }));
    worker.join();
    std::vector<int> expected(Rows);
    for (int i = 0; i < Rows; ++i)
        expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(rows, expected);
}

} // namespace
