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
