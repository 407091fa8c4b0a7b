// Shared pieces of the window tests: the main window over the program's own
// objects in a fresh data folder, a recorder of opened web addresses, and
// mouse helpers that go through the window system like a real pointer.
#pragma once

#include "app/settings.h"
#include "app/window_program.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "ui/main_window.h"
#include "ui/program.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>

namespace lm::testsupport {

// Takes the place of the desktop's browser.
class OpenedAddresses : public QObject {
    Q_OBJECT

  public:
    OpenedAddresses();
    ~OpenedAddresses() override;
    QStringList addresses;

  public slots:
    void open(const QUrl& url) { addresses << url.toString(); }
};

// The main window over the program as it runs, with its settings, table
// file, check store and workers, in a fresh data folder.
struct WindowTest {
    TempDir dir;
    table::LinkTable table;
    app::Settings settings;
    std::unique_ptr<app::WindowProgram> program;
    std::unique_ptr<ui::MainWindow> window;
    OpenedAddresses opened;
    // The time the window's schedule reads (the system's when empty); set
    // before open().
    ui::WindowSchedule::Clock clock;

    WindowTest();
    ~WindowTest();
    // Creates and shows the window, which starts the program; files in data/
    // must be in place before.
    void open();
    std::filesystem::path dataFile(const char* name) const { return dir.path() / "data" / name; }
    // Whether `action` wrote the table file.
    bool savesTheTable(const std::function<void()>& action) const;

    template <class T = QWidget> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    QString status() const { return window->statusLine().text(); }
    void addRows(int count);
};

// A desktop notification server on a bus of its own (dbus-run-session and
// tests/ui/notification_service.py), for as long as the object lives.
struct NotificationServer {
    enum class Mode {
        Answering, // takes notices
        Clicking,  // takes notices and clicks each at once, as a user would
        Markup,    // takes notices and reads markup in their body
        Absent     // a bus without a notification service
    };
    explicit NotificationServer(Mode mode = Mode::Answering);
    ~NotificationServer();
    // The bus's address; empty when the server did not start.
    QString address;
    // The Notify calls taken so far: app, summary, body, actions.
    QList<QJsonObject> notices();

  private:
    QProcess process_;
    QList<QJsonObject> taken_;
};

// Pointer actions delivered through the window system, so that modal
// blocking, double-click detection and focus changes happen as for a user.
void click(QWidget* widget, QPoint at = {});
void clickCell(ui::TableView& view, int row, int column, Qt::MouseButton button = Qt::LeftButton);
void doubleClickCell(ui::TableView& view, int row, int column);
void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The message box on screen, or null.
QMessageBox* shownBox();

// Waits (processing events) until `condition` holds; false after a generous
// limit, which only a fault reaches.
bool eventually(const std::function<bool()>& condition);

QString utf8(const char* text);

} // namespace lm::testsupport
