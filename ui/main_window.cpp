#include "ui/main_window.h"

#include "checks/check_texts.h"
#include "checks/workers.h"
#include "history/changes.h"
#include "history/run_findings.h"
#include "history/table_changes.h"
#include "table/link_table.h"
#include "table/partner_import.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/check_facts.h"
#include "ui/control_names.h"
#include "ui/desktop_notice.h"
#include "ui/find_bar.h"
#include "ui/guide_window.h"
#include "ui/help_window.h"
#include "ui/link_strip.h"
#include "ui/look.h"
#include "ui/monitor_dialog.h"
#include "ui/partner_list_dialogs.h"
#include "ui/program.h"
#include "ui/publisher_links.h"
#include "ui/qt_text.h"
#include "ui/table_view.h"
#include "ui/texts.h"
#include "ui/window_feedback.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComplex>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace lm::ui {
namespace {

QString toQString(const char* text) {
    return QString::fromUtf8(text);
}

// The delay selector is 51 pixels wide; a narrow arrow leaves room for the
// whole of "10000" in the field.
class CompactComboStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    // Only combo boxes are reshaped. Inside a frame inset by 1 pixel, the arrow is a 12-pixel
    // strip at the right, and the field starts one pixel in and ends where the arrow begins. For a
    // 51 x 20 box the frame is 49 x 18 at (1,1), the arrow spans x 38..49, and the field is 36
    // pixels wide from x 2 to 37.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        if (control != CC_ComboBox)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect frame = option->rect.adjusted(1, 1, -1, -1);
        const int arrowWidth = 12;
        switch (part) {
        case SC_ComboBoxArrow:
            return QRect(frame.right() - arrowWidth + 1, frame.top(), arrowWidth, frame.height());
        case SC_ComboBoxEditField:
            return QRect(frame.left() + 1, frame.top(), frame.width() - arrowWidth - 1,
                         frame.height());
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }
};

// Changes one role in the widget's own palette; the callers use it for backgrounds as well as
// text.
void setTextColour(QWidget& widget, QPalette::ColorRole role, QColor colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

} // namespace

// Tells a choice from the delay selector's list from text typed into its
// field. The editable combo box reports both as `activated` (Enter or leaving
// the field with a list item's text counts as choosing it), but only a choice
// from the list may change the delay. Watches the list for the click or key
// that chooses an item; the flag lasts while that event is handled.
class ListChoiceWatch : public QObject {
  public:
    // Both the list view and its viewport are filtered, because mouse events go to the viewport
    // and key presses to the view.
    explicit ListChoiceWatch(QComboBox& box) : QObject(&box) {
        box.view()->installEventFilter(this);
        box.view()->viewport()->installEventFilter(this);
    }

    // True once for the click or key that chose an item.
    bool takeChoice() { return std::exchange(choosing_, false); }

  protected:
    // Never consumes an event, only notes it. A release of any mouse button, or Return, Enter,
    // Select or Space, sets the flag. A zero-time timer clears it once control is back in the
    // event loop, so an Enter typed later into the field finds it unset.
    bool eventFilter(QObject*, QEvent* event) override {
        bool choice = event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            choice = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select ||
                     key == Qt::Key_Space;
        }
        // A second qualifying event before the timer fires starts no second clearing.
        if (choice && !choosing_) {
            choosing_ = true;
            QTimer::singleShot(0, this, [this] { choosing_ = false; });
        }
        return false;
    }

  private:
    bool choosing_ = false;
};

// Creates every control at a fixed position, then starts the program once the feedback objects and
// schedule exist. The table is refreshed and the delay text read only after start, so they show
// what it loaded. Tips and shortcuts are attached next, and the schedule's first check is queued
// last.
MainWindow::MainWindow(table::LinkTable& table, Program& program, WindowSchedule::Clock clock)
    : QWidget(nullptr), linkTable_(table), program_(program) {
    setObjectName(toQString(names::MainWindow));
    setWindowTitle(toQString(texts::MainTitle));
    fixWindowFrame(*this, Qt::Window, ClientWidth, ClientHeight);
    setTextColour(*this, QPalette::Window, faceColour());
    setAutoFillBackground(true);

    // The table takes the top 350 pixels at 914 wide; the bottom strip starts at y 350.
    table_ = new TableView(table, this);
    table_->setObjectName(toQString(names::Table));
    table_->setGeometry(0, 0, 914, 350);

    copyright_ = new QGroupBox(toQString(texts::CopyrightCaption), this);
    copyright_->setObjectName(toQString(names::CopyrightBox));
    copyright_->setGeometry(0, 350, 392, 35);
    setTextColour(*copyright_, QPalette::WindowText, QColor(128, 160, 128));

    // A child of the group box, so its geometry is relative to the box's corner, below the
    // caption.
    links_ = new LinkStrip(copyright_);
    links_->setObjectName(toQString(names::LinkStrip));
    links_->setGeometry(4, 15, 275, 14);

    // The status line lies over the right part of the group box.
    status_ = new QLineEdit(this);
    status_->setObjectName(toQString(names::StatusLine));
    status_->setGeometry(295, 364, 90, 16);
    status_->setFrame(false);
    status_->setTextMargins(0, 0, 0, 0);
    setTextColour(*status_, QPalette::Text, QColor(196, 0, 0));
    // Red text on the face colour makes the frameless field look like part of the window's
    // surface.
    setTextColour(*status_, QPalette::Base, faceColour());

    delayLabel_ = new QLabel(toQString(texts::DelayLabel), this);
    delayLabel_->setObjectName(toQString(names::DelayLabel));
    delayLabel_->setGeometry(396, 359, 56, 24);
    // 14 pixels high, larger than the application's 12-pixel default font.
    delayLabel_->setFont(songFont(14));
    delayLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(*delayLabel_, QPalette::WindowText, QColor(0, 0, 255));

    delay_ = new QComboBox(this);
    delay_->setObjectName(toQString(names::DelayBox));
    delay_->setGeometry(452, 361, 51, 20);
    delay_->setEditable(true);
    auto* compact = new CompactComboStyle;
    // QWidget::setStyle takes no ownership, so the style is parented to the combo box and deleted
    // with it.
    compact->setParent(delay_);
    delay_->setStyle(compact);
    delay_->lineEdit()->setTextMargins(0, 0, 0, 0);
    // Typing into the field changes nothing; only a chosen item does.
    delay_->setInsertPolicy(QComboBox::NoInsert);
    delay_->setCompleter(nullptr);
    // The list area is 160 pixels high: the ten items, 16 pixels each.
    for (const char* choice : texts::DelayChoices) {
        delay_->addItem(toQString(choice));
        delay_->setItemData(delay_->count() - 1, QSize(0, 16), Qt::SizeHintRole);
    }
    delay_->setMaxVisibleItems(10);
    // Installed on the list before any item can be chosen; chooseDelay asks it whether an
    // activation came from the list.
    delayChoice_ = new ListChoiceWatch(*delay_);
    // The popup list is at least 60 pixels wide, wider than the 51-pixel box itself.
    delay_->view()->setMinimumWidth(60);
    // Starts with no current item and an empty field. The stored delay text is written in after
    // Program::start, so the field shows the saved value even when it matches no item.
    delay_->setCurrentIndex(-1);
    delay_->setEditText(QString());

    // Every button is 80 x 30 at y 356. The callers below place them 82 pixels apart from x 504,
    // so the fifth spans x 832..911, inside the 914-pixel table width.
    auto button = [this](const char* name, const char* text, int left) {
        auto* b = new QPushButton(toQString(text), this);
        b->setObjectName(toQString(name));
        b->setGeometry(left, 356, 80, 30);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    helpButton_ = button(names::HelpButton, texts::HelpButton, 504);
    addRowButton_ = button(names::AddRowButton, texts::AddRowButton, 586);
    deleteRowButton_ = button(names::DeleteRowButton, texts::DeleteRowButton, 668);
    updateSelectedButton_ = button(names::UpdateSelectedButton, texts::UpdateSelectedButton, 750);
    updateAllButton_ = button(names::UpdateAllButton, texts::UpdateAllButton, 832);

    feedback_ = new WindowFeedback(*status_, this);
    // Both feedback objects write status_, so user-started and scheduled runs report in the same
    // place but are told apart by which one signals.
    scheduledFeedback_ = new WindowFeedback(*status_, this, WindowFeedback::Messages::OnStatusLine);
    // A desktop notice's action brings the window back up, even from the tray; bringUp ignores it
    // once the window has finished.
    desktop_ = new DesktopNotice([this] { bringUp(); }, QString(), this);
    // With no clock given, the schedule reads the system clock. When the day's update is due, it
    // starts an update-all run that reports through the scheduled feedback.
    schedule_ = new WindowSchedule(
        program_, clock ? std::move(clock) : WindowSchedule::Clock(&WindowSchedule::systemClock),
        [this] { program_.startUpdateAll(*scheduledFeedback_); }, this);
    tips_ = new BalloonTips(this);
    tips_->setObjectName(toQString(names::BalloonTips));

    // Esc closes the window from any control; the cell editor takes the key
    // for itself while a cell is being edited, an open menu closes itself,
    // and the summary balloon or the find bar goes first when one is open.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::escape);

    connect(addRowButton_, &QPushButton::clicked, this, &MainWindow::addRow);
    connect(deleteRowButton_, &QPushButton::clicked, this, &MainWindow::deleteRow);
    connect(updateSelectedButton_, &QPushButton::clicked, this,
            [this] { program_.startUpdateSelected(*feedback_); });
    connect(updateAllButton_, &QPushButton::clicked, this,
            [this] { program_.startUpdateAll(*feedback_); });
    connect(helpButton_, &QPushButton::clicked, this, &MainWindow::showHelp);
    // Fires for list choices and confirmed typed text alike; chooseDelay tells them apart through
    // delayChoice_.
    connect(delay_, &QComboBox::activated, this, &MainWindow::chooseDelay);
    connect(table_, &TableView::editFinished, this, &MainWindow::cellEdited);
    // A new row height or column width is kept at once, like every change;
    // only a failed save is worth a word.
    connect(table_, &TableView::sizeDragged, this, [this] {
        if (program_.saveUserChange() == Program::Saved::Failed) status(texts::DataNotSaved);
    });
    connect(table_, &TableView::clicked, this, [this] { status(texts::TableClicked); });

    // Start-up, before the window is first shown.
    const std::string firstStatus = program_.start();
    // The view takes in the rows that start loaded before the window is first painted.
    table_->applyTableChanges();
    feedback_->showStatus(firstStatus);
    // The delay setting, like the status passed to showStatus, is in the encoding that fromGbk and
    // toGbk convert. The cursor is put at the start so a long text shows its beginning.
    delay_->setEditText(fromGbk(program_.delayText()));
    delay_->lineEdit()->setCursorPosition(0);

    tips_->attach(helpButton_, toQString(texts::HelpButtonTip));
    tips_->attach(addRowButton_, toQString(texts::AddRowTip));
    tips_->attach(deleteRowButton_, toQString(texts::DeleteRowTip));
    tips_->attach(updateSelectedButton_, toQString(texts::UpdateSelectedTip));
    tips_->attach(updateAllButton_, toQString(texts::UpdateAllTip));
    tips_->attach(status_, toQString(texts::StatusTip));
    tips_->attach(table_, toQString(texts::TableTip));
    // The hover point arrives in global coordinates and is mapped into the viewport, where cellAt
    // works.
    tips_->attachPlaceText(table_, [this](QPoint globalPoint) {
        return tableTipAt(table_->viewport()->mapFromGlobal(globalPoint));
    });
    // Beside the cells, never instead of them: marks where a check or the
    // link audit has more to say than the cell, and the row menu.
    table_->setCornerMarks([this](int row, int column) { return cornerMark(row, column).colour; });
    partnerLists_ = new PartnerListDialogs(*this, linkTable_, *table_, program_);
    connect(partnerLists_, &PartnerListDialogs::exported, this,
            [this](int rows, const QString& path) {
                // The exported row count and path fill the message's placeholders; the cursor goes
                // to the start so the beginning shows.
                status_->setText(toQString(texts::ExportDone).arg(rows).arg(path));
                status_->setCursorPosition(0);
            });
    // One menu, emptied and refilled on every showRowMenu call.
    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(toQString(names::RowMenu));
    connect(table_, &TableView::rowMenuRequested, this, &MainWindow::showRowMenu);
    // Only while the table itself has the focus: in a cell editor Ctrl+V
    // pastes into the cell.
    auto* paste = new QShortcut(QKeySequence::Paste, table_);
    paste->setContext(Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this, &MainWindow::pastePartners);
    // From anywhere in the window, right after the delete button; a cell
    // editor or the delay field takes Ctrl+Z for its own typing.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, &MainWindow::undoDelete);
    // A row done has handed its record to the recorder, which keeps it then
    // or while the next row starts: the marks follow what the store holds.
    for (WindowFeedback* feedback : {feedback_, scheduledFeedback_}) {
        connect(feedback, &WindowFeedback::rowFinished, this, &MainWindow::refreshMarks);
        connect(feedback, &WindowFeedback::runFinished, this, &MainWindow::showRunSummary);
        // The title counts the rows of an update-all run: "… — 35/200".
        connect(feedback, &WindowFeedback::progressChanged, this, [this](int done, int total) {
            // Each step may mean new records, so marks are checked as well. A total of 0 or less
            // restores the plain title.
            refreshMarks();
            QString title = toQString(texts::MainTitle);
            if (total > 0) title += QStringLiteral(" — %1/%2").arg(done).arg(total);
            setWindowTitle(title);
        });
    }
    // After the day's update (or another run that may count as it) the
    // schedule's timer is set again; the end of a run reaches the window
    // before the store has it, so no run is started on it at once.
    connect(scheduledFeedback_, &WindowFeedback::runFinished, this, [this] {
        // Only the scheduled run tells the schedule that its run ended. Runs of both kinds re-arm
        // the timer afterwards.
        schedule_->runEnded();
        schedule_->arm();
    });
    connect(feedback_, &WindowFeedback::runFinished, this, [this] { schedule_->arm(); });
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, [this] { openFind(); });
    // Ctrl+Pause stops running updates from anywhere in the window, the same as the row menu's
    // stop entry.
    auto* stop = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Pause), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] { program_.stopUpdates(); });
    tips_->attach(delay_, toQString(texts::DelayTip));
    tips_->attach(delayLabel_, toQString(texts::DelayLabelTip));
    tips_->attach(links_, toQString(texts::LinksTip));

    centreOnPrimaryScreen(*this, OuterWidth, OuterHeight);
    // From here on the program can raise desktop notices through desktop_; the destructor
    // withdraws it first.
    program_.setDesktopChannel(desktop_);
    // Once the window is up: the day's update when its time has passed.
    QTimer::singleShot(0, schedule_, &WindowSchedule::check);
}

// A details window reads its history on the global thread pool from the
// program's check store; no read may outlive the window that asked for it
// (and the program that owns the store, which outlives the window).
MainWindow::~MainWindow() {
    // Withdrawn first, so the program stops handing notices to desktop_, a child destroyed right
    // after this body.
    program_.setDesktopChannel(nullptr);
    // Blocks until every pool task is done, sendWaitingAlerts' task included, since that one uses
    // this window's feedback and program_.
    QThreadPool::globalInstance()->waitForDone();
}

// Takes UTF-8 text and moves the cursor back to the start so a long message shows its beginning.
void MainWindow::status(const char* utf8) {
    status_->setText(toQString(utf8));
    status_->setCursorPosition(0);
}

void MainWindow::addRow() {
    // Every result other than Saved::Yes is reported as not saved.
    status(program_.addRow() == Program::Saved::Yes ? texts::RowAdded : texts::DataNotSaved);
}

void MainWindow::deleteRow() {
    switch (program_.deleteFocusRow()) {
    case Program::Deleted::NoRow:
        // With no focus row a modal box explains it; the status line is left as it was.
        WindowFeedback::openModalBox(this, toQString(texts::NoRowToDelete),
                                     toQString(texts::NoRowTitle));
        return;
    case Program::Deleted::Yes:
        status(texts::RowDeleted);
        return;
    case Program::Deleted::NotSaved:
        status(texts::DataNotSaved);
        return;
    }
}

void MainWindow::undoDelete() {
    // With nothing to undo, even the status line stays unchanged. In both other cases the row is
    // back in the table, so the view is refreshed whether or not the save succeeded.
    switch (program_.undoDelete()) {
    case Program::Undone::Nothing:
        return;
    case Program::Undone::Yes:
        table_->applyTableChanges();
        status(texts::DataSaved);
        return;
    case Program::Undone::NotSaved:
        table_->applyTableChanges();
        status(texts::DataNotSaved);
        return;
    }
}

// Closes the innermost thing first: the summary balloon, then a visible find bar (handing focus
// back to the table), and only then the window, which closeEvent may turn into hiding in the tray.
void MainWindow::escape() {
    if (tips_->shownNews() != nullptr) {
        tips_->hideNews();
        return;
    }
    if (findBar_ != nullptr && findBar_->isVisible()) {
        findBar_->hide();
        table_->setFocus(Qt::OtherFocusReason);
        return;
    }
    close();
}

void MainWindow::showHelp() {
    // The window-modal help blocks this window while open; the status line notes when it has been
    // closed.
    openHelp(this, [this] { status(texts::HelpClosed); });
}

void MainWindow::chooseDelay() {
    if (!delayChoice_->takeChoice()) return; // typed, not chosen from the list
    // The chosen item's text is handed over in the program's byte encoding; typed text stays in
    // the field but is not applied.
    program_.setDelay(toGbk(delay_->currentText()));
    status(texts::DelayChanged);
}

void MainWindow::cellEdited() {
    // Every finished cell edit is saved at once, and the status line says whether that worked.
    status(program_.saveUserChange() == Program::Saved::Yes ? texts::DataSaved
                                                            : texts::DataNotSaved);
}

// Repaints only when the store's record count differs from the one the cache was built at. The
// repaint then calls cornerMark, whose latest() clears the cache and takes the new count.
void MainWindow::refreshMarks() {
    const history::CheckStore* store = program_.checkStore();
    if (store && store->recordCount() != latestCount_) table_->viewport()->update();
}

// Null without a store or for a row below 1 or past the table. The cache is keyed by domain,
// target and keyword rather than by row index, so rows sharing all three share one entry, and
// inserting or deleting rows leaves entries valid. A new record count drops every entry before the
// lookup.
const MainWindow::Latest* MainWindow::latest(int row) {
    const history::CheckStore* store = program_.checkStore();
    if (store == nullptr || row < 1 || row >= linkTable_.rowCount()) return nullptr;
    if (store->recordCount() != latestCount_) {
        latest_.clear();
        latestCount_ = store->recordCount();
    }
    auto found = latest_.find(partnerKey(row));
    if (found == latest_.end()) {
        const history::RowPartner partner = history::rowPartner(linkTable_, row);
        Latest entry{store->latest(partner.domain, partner.target, partner.keyword)};
        // The change history is read only when the partner has a stored update. alarm ends true if
        // any change is of an alarming kind.
        if (entry.update) entry.changes = history::partnerChanges(*store, partner);
        for (const history::Change& change : entry.changes)
            entry.alarm = entry.alarm || history::isAlarming(change.kind);
        found = latest_.emplace(partnerKey(row), std::move(entry)).first;
    }
    return &found->second;
}

// Domain, target and keyword cell texts joined by newlines, so ("a.com", "b.com/p", "word") gives
// "a.com\nb.com/p\nword".
std::string MainWindow::partnerKey(int row) const {
    namespace col = table::col;
    return linkTable_.cellText(row, col::Domain) + '\n' + linkTable_.cellText(row, col::Target) +
           '\n' + linkTable_.cellText(row, col::Keyword);
}

const history::StoredUpdate* MainWindow::latestCheck(int row) {
    const Latest* entry = latest(row);
    return entry && entry->update ? &*entry->update : nullptr;
}

MainWindow::Mark MainWindow::cornerMark(int row, int column) {
    namespace col = table::col;
    // Check results are looked up only for the columns from Backlink to Quality. Other columns are
    // judged by their text alone, with no update and no alarm.
    const Latest* entry = column >= col::Backlink && column <= col::Quality ? latest(row) : nullptr;
    const history::StoredUpdate* update = entry && entry->update ? &*entry->update : nullptr;
    const QColor red(220, 0, 0), orange(255, 140, 0), grey(128, 128, 128);
    // Red for a link alarm, orange where the audit disagrees, grey for every other mark.
    switch (history::cellMark(column, linkTable_.cellText(row, column), update,
                              entry && entry->alarm)) {
    case history::CellMark::None:
        break;
    case history::CellMark::DomainAddress:
        return {grey, toQString(texts::MarkDomainAddress)};
    case history::CellMark::DomainPunctuation:
        return {grey, toQString(texts::MarkDomainPunctuation)};
    case history::CellMark::LinkAlarm:
        return {red, toQString(texts::MarkLinkAlarm)};
    case history::CellMark::AuditDisagrees:
        return {orange, toQString(texts::MarkAuditDisagrees)};
    case history::CellMark::PageNotRead:
        return {grey, toQString(texts::MarkPageNotRead)};
    case history::CellMark::EngineNotAnswered:
        return {grey, toQString(texts::MarkEngineNotAnswered)};
    case history::CellMark::EngineRefused:
        return {grey, toQString(texts::MarkEngineRefused)};
    case history::CellMark::CountNotShown:
        return {grey, toQString(texts::MarkCountNotShown)};
    }
    // CellMark::None ends here with an empty mark whose colour is invalid.
    return {};
}

// Row or column below 1 gives no tip. A marked domain cell shows its full text and then the mark's
// meaning. A check column with a stored update shows the mark's meaning, then the check's tip,
// with the full cell text first when the cell is cut off. When that tip is empty, every cell falls
// back to showing its full text only if it is cut off.
QString MainWindow::tableTipAt(QPoint inViewport) {
    const auto [row, column] = table_->cellAt(inViewport);
    if (row < 1 || column < 1) return {};
    if (column == table::col::Domain)
        if (const Mark mark = cornerMark(row, column); mark.colour.isValid())
            return fromGbk(linkTable_.cellText(row, column)) + QStringLiteral("\n\n") +
                   mark.meaning;
    if (column >= table::col::Backlink && column <= table::col::Quality)
        if (const history::StoredUpdate* update = latestCheck(row)) {
            QString tip = checkTip(*update, column);
            if (const Mark mark = cornerMark(row, column); mark.colour.isValid())
                tip.prepend(mark.meaning + QStringLiteral("\n\n"));
            if (!tip.isEmpty()) {
                if (table_->isTextCut(row, column))
                    tip.prepend(fromGbk(linkTable_.cellText(row, column)) + QStringLiteral("\n\n"));
                return tip;
            }
        }
    return table_->isTextCut(row, column) ? fromGbk(linkTable_.cellText(row, column)) : QString();
}

namespace {

// What a line of the run's summary says after its count.
const char* summaryText(history::Finding finding) {
    // A value not listed here gives an empty text after the count.
    switch (finding) {
    case history::Finding::LinkLost:
        return texts::LinkLostSummary;
    case history::Finding::NotFollowable:
        return texts::NotFollowableSummary;
    case history::Finding::NotAnswered:
        return texts::NotAnsweredSummary;
    case history::Finding::Blocked:
        return texts::BlockedSummary;
    case history::Finding::NotHtml:
        return texts::NotHtmlSummary;
    case history::Finding::AuditLinked:
        return texts::AuditLinkedSummary;
    case history::Finding::CountNotShown:
        return texts::CountNotShownSummary;
    }
    return "";
}

} // namespace

// Each line starts with the count and the finding's text, then names up to three partners as
// links. A link's number is its index into summaryRows_, which holds the row's id rather than its
// index, so a click still finds the row after rows have moved.
BalloonLines MainWindow::runSummary(const checks::RunEnd& run) {
    namespace col = table::col;
    const history::RunFindings findings =
        history::runFindings(linkTable_, program_.checkStore(), run);
    // Cleared for each summary, so link numbers start from 0 again.
    summaryRows_.clear();
    BalloonLines lines;
    for (const history::RunFindings::Line& line : findings.lines()) {
        std::vector<BalloonPiece> pieces{
            {QStringLiteral("%1 ").arg(line.count) + toQString(summaryText(line.finding))}};
        // Three names at most; the count says how many in all. A partner is
        // named by the first of its rows the run updated.
        for (std::size_t i = 0; i < line.partners.size() && i < 3; ++i) {
            const int row = findings.partners[line.partners[i]].runRow;
            const std::string name = linkTable_.cellText(row, col::SiteName);
            // A partner with no site name is named by its domain.
            const QString shown =
                fromGbk(name.empty() ? linkTable_.cellText(row, col::Domain) : name);
            if (i > 0) pieces.push_back({QStringLiteral("、")});
            // Names over 16 characters are cut to 15 plus an ellipsis, so a 20-character name
            // shows its first 15 and "…".
            pieces.push_back({shown.size() > 16 ? shown.left(15) + QStringLiteral("…") : shown,
                              static_cast<int>(summaryRows_.size())});
            summaryRows_.push_back(linkTable_.rowId(row));
        }
        // With more than three partners, the more-partners text follows the three names.
        if (line.partners.size() > 3) pieces.push_back({toQString(texts::MorePartners)});
        lines.push_back(std::move(pieces));
    }
    return lines;
}

table::RowId MainWindow::summaryRow(int link) const {
    // A link number outside the recorded names gives RowId::None.
    return link >= 0 && link < static_cast<int>(summaryRows_.size()) ? summaryRows_[link]
                                                                     : table::RowId::None;
}

void MainWindow::showRunSummary(const checks::RunEnd& run) {
    // The table is repainted for the run's new results even when there is nothing to summarise.
    table_->viewport()->update();
    BalloonLines lines = runSummary(run);
    if (lines.empty()) return;
    // The click handler keeps its own copy of the row ids, so a later summary that rebuilds
    // summaryRows_ does not redirect links in a balloon still open.
    tips_->showNews(status_, status_->mapToGlobal(status_->rect().center()), std::move(lines),
                    [this, rows = summaryRows_](int link) {
                        const int row = link >= 0 && link < static_cast<int>(rows.size())
                                            ? linkTable_.rowIndex(rows[link])
                                            : -1;
                        // A link that resolves to no data row is ignored. Otherwise any edit is
                        // ended, the site-name cell becomes the focus cell, and the view scrolls
                        // to it and takes the keyboard.
                        if (row < 1) return;
                        table_->endEditing();
                        linkTable_.setFocusCell(row, table::col::SiteName);
                        table_->scrollToCell(row, table::col::SiteName);
                        table_->applyTableChanges();
                        table_->setFocus(Qt::OtherFocusReason);
                    });
}

// When no backup can be restored, the notice is a plain modal box. Otherwise it offers restore or
// start empty, with a list of backups placed between the text and the buttons.
QMessageBox* MainWindow::showStartupNotice(const QString& notice) {
    QMessageBox* box = WindowFeedback::openModalBox(this, notice, toQString(texts::MainTitle));
    if (!program_.backupRestorable()) return box;
    box->setStandardButtons(QMessageBox::NoButton); // deletes the OK button
    QPushButton* restore =
        box->addButton(toQString(texts::RestoreBackupButton), QMessageBox::AcceptRole);
    restore->setObjectName(toQString(names::RestoreBackupButton));
    QPushButton* empty =
        box->addButton(toQString(texts::StartEmptyButton), QMessageBox::RejectRole);
    empty->setObjectName(toQString(names::StartEmptyButton));
    // Enter restores the chosen backup; Esc starts empty.
    box->setDefaultButton(restore);
    box->setEscapeButton(empty);
    // The backups to choose from, newest first, between the text and the
    // buttons; the newest is chosen unless the user picks another.
    auto* copies = new QListWidget(box);
    copies->setObjectName(toQString(names::BackupList));
    copies->setToolTip(toQString(texts::BackupListTip));
    for (const Program::BackupChoice& choice : program_.restorableBackups())
        copies->addItem(
            toQString(texts::BackupChoice)
                .arg(QString::fromStdString(choice.name), QString::number(choice.rows)));
    copies->setCurrentRow(0);
    // Tall enough for at most five rows plus both frame edges. With 8 backups, 18-pixel rows and a
    // 1-pixel frame, that is 5 * 18 + 2 = 92 pixels.
    copies->setFixedHeight(copies->sizeHintForRow(0) * std::min(copies->count(), 5) +
                           2 * copies->frameWidth());
    // The box's grid cell that holds the button box is taken over by the list, and the buttons
    // move one row down. Without a grid layout or a button box, the list is added to no layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rows, &columns);
            grid->removeWidget(buttons);
            grid->addWidget(copies, row, column, 1, columns);
            grid->addWidget(buttons, row + 1, column, rows, columns);
        }
    }
    box->setText(notice + toQString(texts::RestoreChoicesExplained));
    // The box fixes its size by its own parts when its text is set; the
    // list is one more, whose height is added once the box is laid out.
    const auto fitList = [box] {
        box->layout()->activate();
        box->setFixedHeight(box->layout()->totalHeightForWidth(box->width()));
    };
    fitList();
    // Run again once the event loop turns, after the box has done its own sizing, so the list's
    // height stays counted.
    QTimer::singleShot(0, box, fitList);
    connect(restore, &QPushButton::clicked, this, [this, copies] {
        // With no current row the first backup is taken. The choices are read again at click time
        // and indexed by the list's row.
        const auto chosen = static_cast<std::size_t>(std::max(copies->currentRow(), 0));
        const std::vector<Program::BackupChoice> choices = program_.restorableBackups();
        // The backup's own time, read before the restore, which leaves it as it is.
        const QString written =
            chosen < choices.size()
                ? QFileInfo(QString::fromStdString(choices[chosen].file.string()))
                      .lastModified()
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                : QString();
        const bool restored = program_.restoreBackup(chosen);
        // The table is refreshed whether or not the restore succeeded.
        table_->applyTableChanges();
        // A failed restore opens a modal box and leaves the status line as it was. A successful
        // one reports the rows, not counting row 0 and never below zero, and the backup's time.
        if (!restored) {
            WindowFeedback::openModalBox(this, toQString(texts::RestoreFailed),
                                         toQString(texts::MainTitle));
            return;
        }
        // The start-up's word on the unreadable table file no longer holds.
        status_->setText(
            toQString(texts::RestoreDone).arg(std::max(0, linkTable_.rowCount() - 1)).arg(written));
        status_->setCursorPosition(0);
    });
    return box;
}

QWidget* MainWindow::openGuideWindow() {
    // Created on the first call; every call raises it and gives it the focus.
    if (guide_ == nullptr) guide_ = openGuide(this);
    guide_->raise();
    guide_->activateWindow();
    return guide_;
}

QWidget* MainWindow::openDetails(int row) {
    const history::CheckStore* store = program_.checkStore();
    const history::StoredUpdate* update = latestCheck(row);
    // Null when there is no store or the row has no stored update; otherwise the details of the
    // row's latest check are opened.
    if (store == nullptr || update == nullptr) return nullptr;
    return openCheckDetails(this, *store, *update);
}

// The menu opens without a loop of its own: the window goes on painting and
// the workers on reporting while it is open.
void MainWindow::showRowMenu(int row, QPoint globalPoint) {
    // Rebuilt on each request, so Details and Undo reflect this row and the program's state now.
    // Clearing deletes the actions the menu made before, and their connections with them.
    rowMenu_->clear();
    QAction* details = rowMenu_->addAction(toQString(texts::DetailsAction));
    details->setObjectName(toQString(names::DetailsAction));
    // Needs a data row with a stored update, the same test openDetails makes before opening
    // anything.
    details->setEnabled(row >= 1 && latestCheck(row) != nullptr);
    connect(details, &QAction::triggered, this, [this, row] { openDetails(row); });
    rowMenu_->addSeparator();
    QAction* undo = rowMenu_->addAction(toQString(texts::UndoDeleteAction));
    undo->setObjectName(toQString(names::UndoDeleteAction));
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(program_.canUndoDelete());
    connect(undo, &QAction::triggered, this, &MainWindow::undoDelete);
    QAction* findAction = rowMenu_->addAction(toQString(texts::FindAction));
    findAction->setObjectName(toQString(names::FindAction));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, [this] { openFind(); });
    QAction* stop = rowMenu_->addAction(toQString(texts::StopUpdatesAction));
    stop->setObjectName(toQString(names::StopUpdatesAction));
    stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Pause));
    connect(stop, &QAction::triggered, this, [this] { program_.stopUpdates(); });
    QAction* import = rowMenu_->addAction(toQString(texts::ImportAction));
    import->setObjectName(toQString(names::ImportAction));
    connect(import, &QAction::triggered, this, &MainWindow::chooseImportFile);
    QAction* exportCsv = rowMenu_->addAction(toQString(texts::ExportAction));
    exportCsv->setObjectName(toQString(names::ExportAction));
    connect(exportCsv, &QAction::triggered, this, [this] { chooseExportFile(); });
    QAction* monitor = rowMenu_->addAction(toQString(texts::MonitorAction));
    monitor->setObjectName(toQString(names::MonitorAction));
    connect(monitor, &QAction::triggered, this, &MainWindow::openMonitorDialog);
    QAction* sendWaiting = rowMenu_->addAction(toQString(texts::SendWaitingAction));
    sendWaiting->setObjectName(toQString(names::SendWaitingAction));
    connect(sendWaiting, &QAction::triggered, this, &MainWindow::sendWaitingAlerts);
    rowMenu_->addSeparator();
    QAction* guide = rowMenu_->addAction(toQString(texts::GuideAction));
    guide->setObjectName(toQString(names::GuideAction));
    connect(guide, &QAction::triggered, this, [this] { openGuideWindow(); });
    rowMenu_->popup(globalPoint);
}

// Import, paste and export all belong to PartnerListDialogs; these members pass calls straight
// through and return what it opens.
QMessageBox* MainWindow::importPartnerList(std::string_view bytes) {
    return partnerLists_->importList(bytes);
}

QMessageBox* MainWindow::importPartnerFile(const QString& path) {
    return partnerLists_->importFile(path);
}

QMessageBox* MainWindow::pastePartners() {
    return partnerLists_->paste();
}

QWidget* MainWindow::chooseImportFile() {
    return partnerLists_->chooseImportFile();
}

QWidget* MainWindow::chooseExportFile(QDate day) {
    return partnerLists_->chooseExportFile(day);
}

QLineEdit& MainWindow::openFind() {
    if (findBar_ == nullptr) {
        // Created on first use, 22 pixels in from the right edge of the client area at y 2. Each
        // call opens it again and returns its field.
        findBar_ = new FindBar(linkTable_, *table_, this);
        findBar_->move(ClientWidth - 22 - FindBar::Width, 2);
    }
    return findBar_->open();
}

MonitorDialog* MainWindow::openMonitorDialog() {
    if (monitorDialog_ == nullptr) {
        // One dialog, created on first use; every call fills it by openFromFile before returning
        // it.
        monitorDialog_ = new MonitorDialog(program_, *desktop_, this);
        // A new daily time takes effect at once.
        connect(monitorDialog_, &MonitorDialog::settingsWritten, schedule_, &WindowSchedule::check);
    }
    monitorDialog_->openFromFile();
    return monitorDialog_;
}

void MainWindow::sendWaitingAlerts() {
    status(texts::SendingWaiting);
    // The window waits for the pool before it goes; the status line is
    // written through the feedback, which drops it once shutdown has begun.
    QThreadPool::globalInstance()->start([this] {
        // Runs on the pool so the window stays responsive. The reports of all channels are summed
        // and the first non-empty reason is kept.
        const std::vector<alerts::ChannelReport> reports = program_.sendWaitingAlerts();
        int delivered = 0, waiting = 0;
        std::string reason;
        for (const alerts::ChannelReport& report : reports) {
            delivered += report.delivered;
            waiting += report.waiting;
            if (reason.empty()) reason = report.reason;
        }
        // With nothing delivered and nothing waiting, the nothing-waiting text replaces the zero
        // counts.
        QString said = delivered == 0 && waiting == 0
                           ? toQString(texts::NothingWaiting)
                           : toQString(texts::WaitingSent).arg(delivered).arg(waiting);
        if (!reason.empty())
            said += toQString(texts::WaitingReason).arg(QString::fromStdString(reason));
        // showStatus takes text in the program's byte encoding, so the message is converted back
        // with toGbk.
        feedback_->showStatus(toGbk(said));
    });
}

void MainWindow::bringUp() {
    // Ignored once the window has finished closing. Otherwise it restores the window from hidden,
    // minimised or the tray and brings it to the front.
    if (finished_) return;
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::hideInTray() {
    // Returns false, so the close goes on, when quitting from the tray menu, when the platform has
    // no system tray, or when the monitor settings turn the tray off.
    if (quitting_ || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
    if (!program_.readMonitorSettings().file.settings.tray) return false;
    // The icon and its menu are built on the first hide and then kept for every later one.
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(toQString(texts::MainTitle));
        auto* menu = new QMenu(this);
        menu->setObjectName(toQString(names::TrayMenu));
        QAction* next = menu->addAction(QString());
        next->setEnabled(false);
        // The disabled first entry shows the next scheduled update, worked out again each time the
        // menu opens; with no next time it shows the no-update text.
        connect(menu, &QMenu::aboutToShow, this, [this, next] {
            const auto at = schedule_->nextRunMs();
            next->setText(at ? toQString(texts::NextDayUpdate)
                                   .arg(QDateTime::fromMSecsSinceEpoch(*at).toString(
                                       QStringLiteral("yyyy-MM-dd HH:mm")))
                             : toQString(texts::NoDayUpdate));
        });
        menu->addSeparator();
        connect(menu->addAction(toQString(texts::QuitAction)), &QAction::triggered, this, [this] {
            // quitting_ makes hideInTray refuse, so this close ends the program instead of hiding
            // it again.
            quitting_ = true;
            close();
        });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    // A single or double click on the icon brings the window back; the menu comes
                    // from the context menu set above.
                    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                        bringUp();
                });
    }
    tray_->show();
    tips_->hideTip();
    hide();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing first tries the tray, and a hide ignores the event. Otherwise the shutdown steps run
    // only once, however many closes arrive, and the event loop is told to end with 0 each time.
    if (!finished_ && hideInTray()) {
        event->ignore();
        return;
    }
    if (!finished_) {
        finished_ = true;
        // An edit under way is kept, as if the user had pressed Enter.
        table_->endEditing();
        tips_->hideTip();
        // Closed before finish, so worker reports arriving during shutdown are dropped rather than
        // written to the status line.
        feedback_->close();
        scheduledFeedback_->close();
        if (tray_ != nullptr) tray_->hide();
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(PublisherSite)));
        program_.finish();
    }
    event->accept();
    // Worker message boxes may still be open; the program ends with this window.
    QCoreApplication::exit(0);
}

// A second call while the stop wait is running only ends that wait early. Otherwise the window is
// disabled and updates stopped. If any are still running, a local event loop polls every 20 ms
// until they end or StopWaitMs passes, and then the program finishes and exits with the given
// code.
void MainWindow::endBySignal(int exitCode) {
    if (stopWait_ != nullptr) {
        stopWait_->quit();
        return;
    }
    if (finished_) return;
    finished_ = true;
    table_->endEditing();
    tips_->hideTip();
    setEnabled(false);
    feedback_->close();
    program_.stopUpdates();
    if (program_.updatesUnderWay()) {
        QEventLoop wait;
        QDeadlineTimer deadline(StopWaitMs);
        QTimer poll;
        // The local loop keeps events flowing, so results that workers post are still delivered
        // while it waits.
        connect(&poll, &QTimer::timeout, &wait, [&] {
            if (!program_.updatesUnderWay() || deadline.hasExpired()) wait.quit();
        });
        poll.start(20);
        // stopWait_ points at the local loop only while exec runs, and it is reset before the loop
        // goes out of scope.
        stopWait_ = &wait;
        wait.exec();
        stopWait_ = nullptr;
    }
    program_.finish();
    QCoreApplication::exit(exitCode);
}

void runUntilClosed() {
    // The window's close has already begun the program's shutdown.
    checks::endProcess(QApplication::exec());
}

} // namespace lm::ui
