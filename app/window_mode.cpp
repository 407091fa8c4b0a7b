#include "app/window_mode.h"

#include "app/display.h"
#include "app/paths.h"
#include "app/screenshots.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_program.h"
#include "checks/workers.h"
#include "net/fetch.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/window_feedback.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace lm::app {
namespace {

const char* environment(const char* name) {
    return std::getenv(name);
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Prints one line after the window's first paint has reached the screen.
class FirstPaintProbe : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued: runs once this paint has been flushed to the screen.
            QTimer::singleShot(0, [] {
                std::puts("first-paint");
                checks::endProcess(0);
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};
// SIGINT, SIGTERM and SIGHUP end the window as a stop and a close would
// (MainWindow::endBySignal) and the process with 128 + the signal's number.
// The handler only writes the signal's number to a pipe; the window's thread
// reads it among its other events. Caught from the start: a signal that
// comes before the window is there waits in the pipe.
int signalPipe[2] = {-1, -1};

extern "C" void passSignalToWindow(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = saved;
}

void catchEndingSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = passSignalToWindow;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// Calls `end` with 128 + the number of each ending signal, on the thread of
// `context`, for as long as `context` lives.
void onEndingSignal(QObject& context, std::function<void(int exitCode)> end) {
    if (signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [end = std::move(end)] {
        unsigned char number = 0;
        while (read(signalPipe[0], &number, 1) == 1)
            end(128 + number);
    });
}

} // namespace

int runWindowMode(int argc, char** argv, const WindowOptions& options) {
    catchEndingSignals();
    const DisplayPlan plan = planDisplay(environment);
    if (!plan.problem.empty()) {
        std::cerr << plan.problem;
        return 1;
    }
    if (!plan.platforms.empty()) setEnvironment("QT_QPA_PLATFORM", plan.platforms);

    // Before any thread starts, the toolkit's included.
    net::initFetchLibrary();

    // The toolkit keeps a reference to the argument count.
    static int qtArgc = argc;
    auto* app = new QApplication(qtArgc, argv);
    if (!plan.platforms.empty() && QGuiApplication::platformName() == FallbackPlatform) {
        std::cerr << unreachableDisplayNote(environment);
        return 1;
    }
    ui::applyProgramLook(*app);

    // Kept until the process ends: workers may use them to the last moment.
    auto* table = new table::LinkTable;
    auto* settings = new Settings(Paths::in(options.dataFolder));
    const QString title = QString::fromUtf8(ui::texts::MainTitle);
    // Before the backup and the load: a second program on the folder
    // changes nothing.
    const DataFolderCheck folder = settings->openFolder(FolderAccess::Owner);
    if (folder.inUse) {
        const std::string notice = folderInUseNotice(settings->paths().dataDir);
        std::cerr << "linkmonitor: " << notice << std::endl;
        QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(notice),
                        QMessageBox::Ok);
        int ended = 0;
        onEndingSignal(box, [&](int exitCode) {
            ended = exitCode;
            box.reject();
        });
        box.exec();
        // As every way out once the toolkit runs: nothing is torn down.
        checks::endProcess(ended != 0 ? ended : ExitFolderInUse);
    }
    printStartupNote(folder.problem);
    auto* program = new WindowProgram(*table, *settings);
    auto* window = new ui::MainWindow(*table, *program);
    if (options.quitAfterFirstPaint) window->installEventFilter(new FirstPaintProbe(window));
    onEndingSignal(*window, [window](int exitCode) { window->endBySignal(exitCode); });
    window->show();
    // What the status line is too narrow for, over the shown window.
    std::string notice = folder.windowProblem;
    for (const std::string* more : {&program->startupNotice(), &program->storeNotice()})
        if (!more->empty()) notice += (notice.empty() ? "" : "\n\n") + *more;
    // A check store that was damaged (moved aside, a new one started) or
    // cannot be opened is said on the status line too; the box says what.
    if (!program->storeNotice().empty())
        window->feedback().showStatus(text::gbk("检查记录文件出现问题，详见提示框"));
    if (!notice.empty())
        QTimer::singleShot(0, window, [window, notice] {
            window->showStartupNotice(QString::fromStdString(notice));
        });
    if (!options.screenshotFolder.empty())
        takeScreenshots(*window, *table, options.screenshotFolder);
    ui::runUntilClosed();
}

} // namespace lm::app
