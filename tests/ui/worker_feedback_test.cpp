// Status texts and message boxes that workers send to the window.
#include "text/codec.h"
#include "ui/window_feedback.h"
#include "ui_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <thread>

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

TEST_F(WorkerFeedbackTest, AWorkersMessageBoxLeavesTheWindowUsableWhileTheWorkerWaits) {
    std::atomic<bool> answered{false};
    std::thread worker;
    program->updateSelected = [&](lm::checks::UserFeedback& feedback) {
        worker = std::thread([&feedback, &answered] {
            feedback.showMessage(gbk("请先选中需要更新的行！"), gbk("行未选中"));
            answered = true;
        });
    };
    click(control("更新选中按钮"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = shownBox()) != nullptr; }));
    EXPECT_EQ(box->text(), utf8("请先选中需要更新的行！"));
    EXPECT_EQ(box->windowTitle(), utf8("行未选中"));
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The main window goes on taking input; the worker still waits.
    click(control("加入行按钮"));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(status(), utf8(" 新增加了一行"));
    EXPECT_FALSE(answered);

    click(box->button(QMessageBox::Ok));
    EXPECT_TRUE(eventually([&] { return answered.load(); }));
    worker.join();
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

} // namespace
