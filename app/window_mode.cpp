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
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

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
} // namespace

int runWindowMode(int argc, char** argv, const WindowOptions& options) {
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
        box.exec();
        return 1;
    }
    printStartupNote(folder.problem);
    auto* program = new WindowProgram(*table, *settings);
    auto* window = new ui::MainWindow(*table, *program);
    if (options.quitAfterFirstPaint) window->installEventFilter(new FirstPaintProbe(window));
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
