// Closing the main window ends the process with exit code 0, also while a
// worker runs and touches the table, the status line and the table file.
// Each case runs the window in a child process, as the program does.
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/publisher_links.h"
#include "ui_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lm::testsupport;

namespace {

// Writes each address the program opens into a file the parent reads.
class AddressLog : public QObject {
    Q_OBJECT

  public:
    explicit AddressLog(std::filesystem::path file) : file_(std::move(file)) {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }

  public slots:
    void open(const QUrl& url) {
        std::ofstream(file_, std::ios::app) << url.toString().toStdString() << '\n';
    }

  private:
    std::filesystem::path file_;
};

// The child: a window whose update-all worker never ends; it is pressed,
// and once the worker runs, Esc closes the window.
[[noreturn]] void runChild(const std::filesystem::path& base) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "shutdown_child";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    lm::ui::applyProgramLook(*app);
    new AddressLog(base / "opened.txt");
    auto* table = new lm::table::LinkTable;
    auto* program = new TestProgram(*table, base);
    auto* running = new std::atomic<bool>(false);
    program->updateAll = [table, program, running](lm::checks::UserFeedback& feedback) {
        std::thread([table, program, running, &feedback] {
            for (int i = 0;; ++i) {
                table->setCellText(1, 5, std::to_string(i));
                feedback.showStatus(lm::text::gbk("更新第 1 行"));
                program->saveTable();
                *running = true;
            }
        }).detach();
    };
    auto* window = new lm::ui::MainWindow(*table, *program);
    table->appendRow("1");
    window->show();
    QTimer::singleShot(0, window, [window, running] {
        window->findChild<QPushButton*>(QStringLiteral("更新全部按钮"))->click();
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [window, running, poll] {
            if (!*running) return;
            poll->stop();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        poll->start(10);
    });
    lm::ui::runUntilClosed();
}

TEST(WindowShutdown, EscEndsTheProgramWithCodeZeroWhileAWorkerRuns) {
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) runChild(dir.path());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream opened(dir / "opened.txt");
    std::string address;
    std::getline(opened, address);
    EXPECT_EQ(address, lm::ui::PublisherSite);
    // The last save the worker made is whole.
    lm::table::LinkTable saved;
    EXPECT_TRUE(saved.load(dir / "data" / "data.txt"));
}

} // namespace

#include "shutdown_test.moc"
