// The main window: the link table, the status line, the delay selector, the
// five command buttons and the publisher's links.
#pragma once

#include "history/check_store.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lm::table {
class LinkTable;
}

namespace lm::ui {

class BalloonTips;
class ListChoiceWatch;
class LinkStrip;
class Program;
class TableView;
class WindowFeedback;

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // Client size: every control shows whole (the buttons' bottom edge is at
    // 386). With a usual frame the window measures 920 x 413.
    static constexpr int ClientWidth = 914, ClientHeight = 386;
    static constexpr int OuterWidth = 920, OuterHeight = 413;

    // Runs the program's start-up before the window is shown. `table` and
    // `program` outlive the window.
    MainWindow(table::LinkTable& table, Program& program);
    ~MainWindow() override;

    TableView& tableView() const { return *table_; }
    QLineEdit& statusLine() const { return *status_; }
    BalloonTips& balloonTips() const { return *tips_; }
    WindowFeedback& feedback() const { return *feedback_; }

    // The latest stored update of data row `row`'s partner, or null: what
    // the tips, the corner marks and the details window show.
    const history::StoredUpdate* latestCheck(int row);
    // Opens the details window of data row `row`; null when it has no
    // stored check.
    QWidget* openDetails(int row);
    // The tip text of the table at a point of its viewport: a result cell's
    // facts, or the whole text of a cell cut by its column; empty elsewhere.
    QString tableTipAt(QPoint inViewport);
    // After an update run: the partners whose link it found lost or no
    // longer followable, as the balloon over the status line names them;
    // empty when none.
    QString lostLinksNews();
    // Shows that news in a balloon over the status line, for the partners
    // updated in runs after run `sinceRun` of the check store (0: any), and
    // marks their rows.
    void showRunNews(std::int64_t sinceRun);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void addRow();
    void deleteRow();
    void showHelp();
    void chooseDelay();
    void cellEdited();
    void status(const char* utf8);
    void showRowMenu(QPoint inViewport);
    void noteRunStart();

    table::LinkTable& linkTable_;
    Program& program_;
    TableView* table_ = nullptr;
    QGroupBox* copyright_ = nullptr;
    LinkStrip* links_ = nullptr;
    QLineEdit* status_ = nullptr;
    QLabel* delayLabel_ = nullptr;
    QComboBox* delay_ = nullptr;
    ListChoiceWatch* delayChoice_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QPushButton* addRowButton_ = nullptr;
    QPushButton* deleteRowButton_ = nullptr;
    QPushButton* updateSelectedButton_ = nullptr;
    QPushButton* updateAllButton_ = nullptr;
    BalloonTips* tips_ = nullptr;
    WindowFeedback* feedback_ = nullptr;
    bool finished_ = false;
    // Latest stored updates by partner (domain and target, UTF-8), asked
    // again whenever the store has recorded more.
    std::unordered_map<std::string, std::optional<history::StoredUpdate>> latest_;
    std::uint64_t latestCount_ = 0;
    // The store's last run before the latest update run began (none before
    // a run), and the rows whose link it found lost or no longer followable:
    // their mark is red.
    std::optional<std::int64_t> runsBefore_;
    std::vector<int> alarmRows_;
};

// Runs the event loop until the main window has closed, then ends the
// process with the loop's exit code at once: workers may still be running,
// and no destructor may run under them.
[[noreturn]] void runUntilClosed();

} // namespace lm::ui
