// Closing the main window ends the process with exit code 0, also while a
// worker runs and touches the table, the status line and the table file.
// Each case runs the window in a child process, as the program does.
#include "app/settings.h"
#include "app/window_program.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/publisher_links.h"
#include "ui_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/wait.h>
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

// The child: the program's window over partner rows on a fake web, with two
// workers: update-selected waits for OK in its box, update-all checks row
// after row, saving each, and ends at a partner whose page never ends. Once
// the update-all worker has saved a row, Esc closes the window.
[[noreturn]] void runChild(const std::filesystem::path& base) {
    // A child that never ends fails the test instead of hanging it.
    alarm(60);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "shutdown_child";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    lm::ui::applyProgramLook(*app);
    new AddressLog(base / "opened.txt");

    constexpr int Partners = 20;
    auto* web = new FakeWeb;
    web->writeEnginesFile(base / "data");
    std::ofstream(base / "data" / "mirtal.txt") << "0";
    auto* table = new lm::table::LinkTable;
    for (int k = 1; k <= Partners + 1; ++k) {
        table->appendPartnerRow();
        PartnerSite(k).fillRow(*table, k, *web);
        PartnerSite(k).serve(*web);
    }
    web->serveReply(partnerTarget(PartnerSite(Partners + 1).name),
                    HttpReply::endlessBody("<p>", std::chrono::milliseconds(100)));
    if (!table->save(base / "data" / "data.txt")) _exit(3);

    auto* settings = new lm::app::Settings(lm::app::Paths::under(base));
    auto* program = new lm::app::WindowProgram(*table, *settings);
    auto* window = new lm::ui::MainWindow(*table, *program);
    window->show();
    QTimer::singleShot(0, window, [window, web] {
        window->findChild<QPushButton*>(QStringLiteral("更新选中按钮"))->click();
        window->findChild<QPushButton*>(QStringLiteral("更新全部按钮"))->click();
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [window, web, poll] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            const bool boxShown = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return w->inherits("QMessageBox") && w->isVisible();
            });
            // The first row's six requests are answered and the row saved.
            const bool rowSaved = web->server().requestCount() > 6;
            if (!boxShown || !rowSaved) return;
            poll->stop();
            // The user comes back to the main window from the box and presses Esc.
            QApplication::setActiveWindow(window);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        poll->start(10);
    });
    lm::ui::runUntilClosed();
}

TEST(WindowShutdown, EscEndsTheProgramWithCodeZeroWhileWorkersRunAndWait) {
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
