/*
 * Helpers for the window tests. WindowTest builds a fresh data folder whose engines.txt sends
 * every engine to loopback port 1, then the program over it. open() shows the main window, and the
 * destructor closes whatever windows are left. OpenedAddresses records browser opens in place of
 * the desktop for as long as it lives. NotificationServer starts a private bus plus a script and
 * learns the bus address from the script's first output line. The pointer helpers turn widget
 * points into window points and send the events to the QWindow.
 */
#include "ui_support.h"

#include "ui/table_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>

#include <fstream>

namespace lm::testsupport {

// QDesktopServices calls the slot by its name, so "open" must stay the slot's name.
OpenedAddresses::OpenedAddresses() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

// Unregisters so that later opens do not reach an object that is gone.
OpenedAddresses::~OpenedAddresses() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// The settings read dir, which is declared before them in WindowTest and so already exists here.
WindowTest::WindowTest() : settings(app::Paths::under(dir.path())) {
    std::filesystem::create_directories(dir.path() / "data");
    // No engine request of a window test leaves the machine: a test that
    // runs checks writes its own engines.txt naming the fake web.
    std::ofstream(dataFile("engines.txt"))
        << "baidu=127.0.0.1:1\ngoogle=127.0.0.1:1\nsoso=127.0.0.1:1\nyahoo=127.0.0.1:1\n";
    program = std::make_unique<app::WindowProgram>(table, settings);
}

WindowTest::~WindowTest() {
    // Boxes and help windows without an owner would outlive the test.
    window.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
    QApplication::processEvents();
    // processEvents alone does not run deleteLater deletions outside an event loop; this pass
    // does.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowTest::open() {
    window = std::make_unique<ui::MainWindow>(table, *program, clock);
    window->show();
    window->activateWindow();
    // The waits' results are ignored, so a test goes on even if exposure or activation times out.
    QApplication::setActiveWindow(window.get());
    (void)QTest::qWaitForWindowExposed(window.get());
    (void)QTest::qWaitForWindowActive(window.get());
    QApplication::processEvents();
}

bool WindowTest::savesTheTable(const std::function<void()>& action) const {
    const auto file = dataFile("data.txt");
    // Removing the file first means only a write made by the action makes it exist afterwards.
    std::filesystem::remove(file);
    action();
    return std::filesystem::exists(file);
}

void WindowTest::addRows(int count) {
    for (int i = 0; i < count; ++i)
        table.appendPartnerRow();
    // The view shows the appended rows only after this call.
    window->tableView().applyTableChanges();
}

NotificationServer::NotificationServer(Mode mode) {
    QStringList arguments{QStringLiteral("--config-file=" LM_TEST_UI_DIR "/session_bus.conf"),
                          QStringLiteral("--"), QStringLiteral(LM_PYTHON3),
                          QStringLiteral(LM_TEST_UI_DIR "/notification_service.py")};
    if (mode == Mode::Clicking) arguments << QStringLiteral("--click");
    if (mode == Mode::Markup) arguments << QStringLiteral("--markup");
    if (mode == Mode::Absent) arguments << QStringLiteral("--absent");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(LM_DBUS_RUN_SESSION), arguments);
    // If the process does not start, address stays empty.
    if (!process_.waitForStarted(10000)) return;
    const QByteArray prefix = "bus ";
    // Waits for the first line or for the process to end; once it has ended, no "bus " line is
    // read and address stays empty. For example, "bus unix:path=/tmp/b" gives "unix:path=/tmp/b".
    eventually([this] { return process_.canReadLine() || process_.state() != QProcess::Running; });
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith(prefix)) address = QString::fromUtf8(line.mid(prefix.size()));
}

NotificationServer::~NotificationServer() {
    // The service ends when its input closes, and the bus with it.
    process_.closeWriteChannel();
    // A service that ignores the closed input is killed after five seconds.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QList<QJsonObject> NotificationServer::notices() {
    // Each line is one JSON notice; taken_ keeps what earlier calls read, so each call returns
    // every notice so far.
    while (process_.canReadLine())
        taken_ << QJsonDocument::fromJson(process_.readLine()).object();
    return taken_;
}

QMessageBox* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

namespace {

QPoint inWindow(QWidget* widget, QPoint at) {
    // The default {} is a null point and means the centre; an explicit (0,0) is taken the same
    // way.
    if (at.isNull()) at = widget->rect().center();
    return widget->window()->windowHandle()->mapFromGlobal(widget->mapToGlobal(at));
}

} // namespace

void click(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      inWindow(widget, at));
}

void clickCell(ui::TableView& view, int row, int column, Qt::MouseButton button) {
    // Scrolling first puts the cell's rectangle inside the viewport before the click is aimed.
    view.scrollToCell(row, column);
    const QRect cell = view.cellRect(row, column);
    QTest::mouseClick(view.window()->windowHandle(), button, Qt::NoModifier,
                      inWindow(view.viewport(), cell.center()));
}

void doubleClickCell(ui::TableView& view, int row, int column) {
    view.scrollToCell(row, column);
    const QRect cell = view.cellRect(row, column);
    QTest::mouseDClick(view.window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       inWindow(view.viewport(), cell.center()));
}

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    // Unlike the mouse helpers, this sends the key straight to the widget.
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

bool eventually(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 30000);
}

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace lm::testsupport
