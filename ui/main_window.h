// The main window: the link table, the status line, the delay selector, the
// five command buttons and the publisher's links.
#pragma once

#include "checks/user_feedback.h"
#include "history/check_store.h"
#include "table/link_table.h"
#include "ui/balloon_tip.h"
#include "ui/window_schedule.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <QWidget>

class QEventLoop;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QSystemTrayIcon;

namespace lm::ui {

class DesktopNotice;
class FindBar;
class MonitorDialog;
class ListChoiceWatch;
class LinkStrip;
class PartnerListDialogs;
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
    // `program` outlive the window. `clock` tells the day's schedule the
    // time (the system's when none is given).
    MainWindow(table::LinkTable& table, Program& program, WindowSchedule::Clock clock = {});
    ~MainWindow() override;

    TableView& tableView() const { return *table_; }
    QLineEdit& statusLine() const { return *status_; }
    BalloonTips& balloonTips() const { return *tips_; }
    WindowFeedback& feedback() const { return *feedback_; }

    // The latest stored update of data row `row`'s partner, or null: what
    // the tips, the corner marks and the details window show.
    const history::StoredUpdate* latestCheck(int row);
    // Shows what start-up found that the status line is too narrow for, in
    // a box over the window. When the table file did not load and the
    // backup does, the box offers "从备份恢复" (the backup chosen in its list,
    // newest first, becomes the table and is saved) and "以空表开始" (the
    // table stays empty).
    QMessageBox* showStartupNotice(const QString& notice);
    // Opens the details window of data row `row`; null when it has no
    // stored check.
    QWidget* openDetails(int row);
    // Ends the window for a signal (the desktop session ending, a service
    // stopped, Ctrl+C in its terminal) as a stop and a close would, without
    // a browser: an edit under way is kept, the updates stop after their
    // check under way and save, boxes that workers wait on are answered, and
    // once the workers have gone (or after StopWait) the event loop ends
    // with `exitCode`. A second signal cuts the wait short.
    void endBySignal(int exitCode);
    // Opens the guide (功能指南), or raises it when it is open.
    QWidget* openGuideWindow();
    static constexpr int StopWaitMs = 30'000;
    // The row menu ("检查详情…" and the commands that act on the table); it
    // opens on a right click in the table, the Menu key or Shift+F10.
    QMenu& rowMenu() const { return *rowMenu_; }
    // The tip text of the table at a point of its viewport: a result cell's
    // facts, or the whole text of a cell cut by its column; empty elsewhere.
    QString tableTipAt(QPoint inViewport);
    // After an update run: what needs the user (history::runFindings), most
    // urgent first, a line each (links lost or no longer followable, pages
    // that gave no answer, partners that began to block the program or whose
    // page became no HTML page, links the audit found where the cell says
    // none, counts the engines' pages did not show), naming the rows as
    // links (three at most a line, with the count of all); empty when
    // nothing needs the user. Link k names row summaryRow(k).
    BalloonLines runSummary(const checks::RunEnd& run);
    table::RowId summaryRow(int link) const;
    // Shows the summary in a balloon over the status line; a click on a name
    // gives that row's name cell the focus.
    void showRunSummary(const checks::RunEnd& run);

    // The corner mark of a result cell: its colour (invalid for none) and
    // what it means, the first line of the cell's tip.
    struct Mark {
        QColor colour;
        QString meaning;
    };
    Mark cornerMark(int row, int column);

    // Partner lists in and out (ui/partner_list_dialogs.h): a list's bytes
    // or file appended and saved, with the box that says so; Ctrl+V in the
    // table pastes the clipboard's rows (a single value into the focus
    // cell); "导入伙伴…" and "导出 CSV…" ask for the file first.
    QMessageBox* importPartnerList(std::string_view bytes);
    QMessageBox* importPartnerFile(const QString& path);
    QMessageBox* pastePartners();
    QWidget* chooseImportFile();
    QWidget* chooseExportFile(QDate day = QDate::currentDate());
    // Ctrl+F and "查找…": the find bar (ui/find_bar.h) over the table's top
    // right corner, made the first time, with its field.
    QLineEdit& openFind();

    // "提醒与定时…": the dialog over monitor.ini, made the first time.
    MonitorDialog* openMonitorDialog();
    // "发送待发提醒": sends what waits in the outboxes off the window's
    // thread and says the result on the status line.
    void sendWaitingAlerts();
    // The desktop channel: its notices' click brings this window up.
    DesktopNotice& desktopNotice() const { return *desktop_; }
    // The day's update as the window runs it.
    WindowSchedule& schedule() const { return *schedule_; }
    // The tray icon, while the window stays in the tray; null otherwise.
    QSystemTrayIcon* trayIcon() const { return tray_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void addRow();
    void deleteRow();
    void undoDelete();
    // Esc: the summary balloon, else the find bar, else the window closes.
    void escape();
    void showHelp();
    void chooseDelay();
    void cellEdited();
    void status(const char* utf8);
    void showRowMenu(int row, QPoint globalPoint);
    // Brings the window up from the tray or behind other windows.
    void bringUp();
    // Closing with the tray option and a tray: the window hides there.
    bool hideInTray();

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
    QMenu* rowMenu_ = nullptr;
    FindBar* findBar_ = nullptr;
    PartnerListDialogs* partnerLists_ = nullptr;
    WindowFeedback* feedback_ = nullptr;
    // The day's update's feedback: what a box would say goes to the status
    // line, so that the run never waits for a user who is not there.
    WindowFeedback* scheduledFeedback_ = nullptr;
    DesktopNotice* desktop_ = nullptr;
    MonitorDialog* monitorDialog_ = nullptr;
    WindowSchedule* schedule_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false; // 退出 from the tray: the close is a real one
    bool finished_ = false;
    QPointer<QWidget> guide_;
    QEventLoop* stopWait_ = nullptr; // endBySignal's wait for the workers
    // Latest stored updates by partner (domain, target and keyword), and
    // whether they lost the link or its being followed; asked again
    // whenever the store has recorded more.
    struct Latest {
        std::optional<history::StoredUpdate> update;
        std::vector<history::Change> changes = {}; // what the latest update changed
        bool alarm = false;
    };
    const Latest* latest(int row);
    // Repaints the marks when the store has recorded more since they were
    // drawn: after each row a run reports done, and as the next one starts.
    void refreshMarks();
    // The partner a row names: its domain, target and keyword (GBK).
    std::string partnerKey(int row) const;
    std::unordered_map<std::string, Latest> latest_;
    std::uint64_t latestCount_ = 0;
    std::vector<table::RowId> summaryRows_; // the rows the summary's links name
};

// Runs the event loop until the main window has closed, then ends the
// process with the loop's exit code at once: workers may still be running,
// and no destructor may run under them.
[[noreturn]] void runUntilClosed();

} // namespace lm::ui
