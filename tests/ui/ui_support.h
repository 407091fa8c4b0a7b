// Shared pieces of the window tests: a program with real settings and files
// whose workers the test chooses, a recorder of opened web addresses, and
// mouse helpers that go through the window system like a real pointer.
#pragma once

#include "app/settings.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "ui/main_window.h"
#include "ui/program.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace lm::testsupport {

// Real start-up, delay file and table file in a temporary folder; the two
// update commands run what the test gives them.
class TestProgram : public ui::Program {
  public:
    using Worker = std::function<void(checks::UserFeedback&)>;

    explicit TestProgram(table::LinkTable& table, const std::filesystem::path& base)
        : Program(table), table_(table), settings_(app::Paths::under(base)) {}

    std::string start() override { return settings_.start(table_).status; }
    std::string delayText() const override { return settings_.delayText(); }
    void setDelay(std::string_view text) override { static_cast<void>(settings_.setDelay(text)); }
    bool saveTable() override {
        ++saves;
        return table_.save(settings_.paths().tableFile);
    }
    void startUpdateSelected(checks::UserFeedback& feedback) override {
        if (updateSelected) updateSelected(feedback);
    }
    void startUpdateAll(checks::UserFeedback& feedback) override {
        if (updateAll) updateAll(feedback);
    }
    void finish() override {
        finished = true;
        table_.stopSaving();
    }

    const app::Settings& settings() const { return settings_; }

    Worker updateSelected, updateAll;
    std::atomic<int> saves{0};
    std::atomic<bool> finished{false};

  private:
    table::LinkTable& table_;
    app::Settings settings_;
};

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

// A main window over a fresh data folder.
struct WindowTest {
    TempDir dir;
    table::LinkTable table;
    std::unique_ptr<TestProgram> program;
    std::unique_ptr<ui::MainWindow> window;
    OpenedAddresses opened;

    WindowTest();
    ~WindowTest();
    // Creates and shows the window; files in data/ must be in place before.
    void open();
    std::filesystem::path dataFile(const char* name) const { return dir.path() / "data" / name; }

    template <class T = QWidget> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    QString status() const { return window->statusLine().text(); }
    void addRows(int count);
};

// Pointer actions delivered through the window system, so that modal
// blocking, double-click detection and focus changes happen as for a user.
void click(QWidget* widget, QPoint at = {});
void clickCell(ui::TableView& view, int row, int column);
void doubleClickCell(ui::TableView& view, int row, int column);
void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The message box on screen, or null.
QMessageBox* shownBox();

// Waits (processing events) until `condition` holds; false after a generous
// limit, which only a fault reaches.
bool eventually(const std::function<bool()>& condition);

QString utf8(const char* text);

} // namespace lm::testsupport
