#include "ui/main_window.h"

#include "checks/changes.h"
#include "checks/check_texts.h"
#include "checks/workers.h"
#include "history/table_changes.h"
#include "table/link_table.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/check_facts.h"
#include "ui/help_window.h"
#include "ui/link_strip.h"
#include "ui/look.h"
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
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComplex>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace lm::ui {
namespace {

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text);
}

// The delay selector is 51 pixels wide; a narrow arrow leaves room for the
// whole of "10000" in the field.
class CompactComboStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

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
    explicit ListChoiceWatch(QComboBox& box) : QObject(&box) {
        box.view()->installEventFilter(this);
        box.view()->viewport()->installEventFilter(this);
    }

    // True once for the click or key that chose an item.
    bool takeChoice() { return std::exchange(choosing_, false); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        bool choice = event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            choice = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select ||
                     key == Qt::Key_Space;
        }
        if (choice && !choosing_) {
            choosing_ = true;
            QTimer::singleShot(0, this, [this] { choosing_ = false; });
        }
        return false;
    }

  private:
    bool choosing_ = false;
};

MainWindow::MainWindow(table::LinkTable& table, Program& program)
    : QWidget(nullptr), linkTable_(table), program_(program) {
    setObjectName(QStringLiteral("主窗口"));
    setWindowTitle(fromUtf8(texts::MainTitle));
    fixWindowFrame(*this, Qt::Window, ClientWidth, ClientHeight);
    setTextColour(*this, QPalette::Window, faceColour());
    setAutoFillBackground(true);

    table_ = new TableView(table, this);
    table_->setObjectName(QStringLiteral("高级表格"));
    table_->setGeometry(0, 0, 914, 350);

    copyright_ = new QGroupBox(fromUtf8(texts::CopyrightCaption), this);
    copyright_->setObjectName(QStringLiteral("分组框1"));
    copyright_->setGeometry(0, 350, 392, 35);
    setTextColour(*copyright_, QPalette::WindowText, QColor(128, 160, 128));

    links_ = new LinkStrip(copyright_);
    links_->setObjectName(QStringLiteral("简单超文本框"));
    links_->setGeometry(4, 15, 275, 14);

    // The status line lies over the right part of the group box.
    status_ = new QLineEdit(this);
    status_->setObjectName(QStringLiteral("状态编辑框"));
    status_->setGeometry(295, 364, 90, 16);
    status_->setFrame(false);
    status_->setTextMargins(0, 0, 0, 0);
    setTextColour(*status_, QPalette::Text, QColor(196, 0, 0));
    setTextColour(*status_, QPalette::Base, faceColour());

    delayLabel_ = new QLabel(fromUtf8(texts::DelayLabel), this);
    delayLabel_->setObjectName(QStringLiteral("延时标签"));
    delayLabel_->setGeometry(396, 359, 56, 24);
    delayLabel_->setFont(songFont(14));
    delayLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(*delayLabel_, QPalette::WindowText, QColor(0, 0, 255));

    delay_ = new QComboBox(this);
    delay_->setObjectName(QStringLiteral("延迟组合框"));
    delay_->setGeometry(452, 361, 51, 20);
    delay_->setEditable(true);
    auto* compact = new CompactComboStyle;
    compact->setParent(delay_);
    delay_->setStyle(compact);
    delay_->lineEdit()->setTextMargins(0, 0, 0, 0);
    // Typing into the field changes nothing; only a chosen item does.
    delay_->setInsertPolicy(QComboBox::NoInsert);
    delay_->setCompleter(nullptr);
    // The list area is 160 pixels high: the ten items, 16 pixels each.
    for (const char* choice : texts::DelayChoices) {
        delay_->addItem(fromUtf8(choice));
        delay_->setItemData(delay_->count() - 1, QSize(0, 16), Qt::SizeHintRole);
    }
    delay_->setMaxVisibleItems(10);
    delayChoice_ = new ListChoiceWatch(*delay_);
    delay_->view()->setMinimumWidth(60);
    delay_->setCurrentIndex(-1);
    delay_->setEditText(QString());

    auto button = [this](const char* name, const char* text, int left) {
        auto* b = new QPushButton(fromUtf8(text), this);
        b->setObjectName(fromUtf8(name));
        b->setGeometry(left, 356, 80, 30);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    helpButton_ = button("说明按钮", texts::HelpButton, 504);
    addRowButton_ = button("加入行按钮", texts::AddRowButton, 586);
    deleteRowButton_ = button("删除行按钮", texts::DeleteRowButton, 668);
    updateSelectedButton_ = button("更新选中按钮", texts::UpdateSelectedButton, 750);
    updateAllButton_ = button("更新全部按钮", texts::UpdateAllButton, 832);

    feedback_ = new WindowFeedback(*status_, this);
    tips_ = new BalloonTips(this);
    tips_->setObjectName(QStringLiteral("气球提示框"));

    // Esc closes the window from any control; the cell editor takes the key
    // for itself while a cell is being edited.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    connect(addRowButton_, &QPushButton::clicked, this, &MainWindow::addRow);
    connect(deleteRowButton_, &QPushButton::clicked, this, &MainWindow::deleteRow);
    connect(updateSelectedButton_, &QPushButton::clicked, this, [this] {
        noteRunStart();
        program_.startUpdateSelected(*feedback_);
    });
    connect(updateAllButton_, &QPushButton::clicked, this, [this] {
        noteRunStart();
        program_.startUpdateAll(*feedback_);
    });
    connect(helpButton_, &QPushButton::clicked, this, &MainWindow::showHelp);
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
    table_->applyTableChanges();
    feedback_->showStatus(firstStatus);
    delay_->setEditText(fromGbk(program_.delayText()));
    delay_->lineEdit()->setCursorPosition(0);

    tips_->attach(helpButton_, fromUtf8(texts::HelpButtonTip));
    tips_->attach(addRowButton_, fromUtf8(texts::AddRowTip));
    tips_->attach(deleteRowButton_, fromUtf8(texts::DeleteRowTip));
    tips_->attach(updateSelectedButton_, fromUtf8(texts::UpdateSelectedTip));
    tips_->attach(updateAllButton_, fromUtf8(texts::UpdateAllTip));
    tips_->attach(status_, fromUtf8(texts::StatusTip));
    tips_->attach(table_, fromUtf8(texts::TableTip));
    tips_->attachPlaceText(table_, [this](QPoint globalPoint) {
        return tableTipAt(table_->viewport()->mapFromGlobal(globalPoint));
    });
    // Beside the cells, never instead of them: a mark where the link audit
    // reads the partner page otherwise than the link cell says, and the
    // details of a row's last check on a right click.
    table_->setCornerMarks([this](int row, int column) {
        if (column != table::col::Backlink) return QColor();
        if (std::find(alarmRows_.begin(), alarmRows_.end(), row) != alarmRows_.end())
            return QColor(220, 0, 0);
        const history::StoredUpdate* update = latestCheck(row);
        return update && auditDisagrees(*update, linkTable_.cellText(row, column))
                   ? QColor(255, 140, 0)
                   : QColor();
    });
    table_->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_->viewport(), &QWidget::customContextMenuRequested, this,
            &MainWindow::showRowMenu);
    // A worker shows its status right after recording a row: the marks may
    // have changed.
    connect(status_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const history::CheckStore* store = program_.checkStore();
        if (store && store->recordCount() != latestCount_) table_->viewport()->update();
        // A run's last status: its records are kept by then (the workers
        // flush the recorder first). The status text stays; the news shows
        // in a balloon over it.
        const checks::CheckTexts& t = checks::checkTexts();
        const bool runEnded =
            text == fromGbk(t.allDone) || (text.startsWith(fromGbk(t.selectedPrefix)) &&
                                           text.endsWith(fromGbk(t.selectedSuffix)));
        if (runEnded && runsBefore_) showRunNews(*runsBefore_);
    });
    tips_->attach(delay_, fromUtf8(texts::DelayTip));
    tips_->attach(delayLabel_, fromUtf8(texts::DelayLabelTip));
    tips_->attach(links_, fromUtf8(texts::LinksTip));

    centreOnPrimaryScreen(*this, OuterWidth, OuterHeight);
}

MainWindow::~MainWindow() = default;

void MainWindow::status(const char* utf8) {
    status_->setText(fromUtf8(utf8));
    status_->setCursorPosition(0);
}

void MainWindow::addRow() {
    status(program_.addRow() == Program::Saved::Yes ? texts::RowAdded : texts::DataNotSaved);
}

void MainWindow::deleteRow() {
    switch (program_.deleteFocusRow()) {
    case Program::Deleted::NoRow:
        WindowFeedback::openModalBox(this, fromUtf8(texts::NoRowToDelete),
                                     fromUtf8(texts::NoRowTitle));
        return;
    case Program::Deleted::Yes:
        status(texts::RowDeleted);
        return;
    case Program::Deleted::NotSaved:
        status(texts::DataNotSaved);
        return;
    }
}

void MainWindow::showHelp() {
    openHelp(this, [this] { status(texts::HelpClosed); });
}

void MainWindow::chooseDelay() {
    if (!delayChoice_->takeChoice()) return; // typed, not chosen from the list
    program_.setDelay(toGbk(delay_->currentText()));
    status(texts::DelayChanged);
}

void MainWindow::cellEdited() {
    status(program_.saveUserChange() == Program::Saved::Yes ? texts::DataSaved
                                                            : texts::DataNotSaved);
}

const history::StoredUpdate* MainWindow::latestCheck(int row) {
    const history::CheckStore* store = program_.checkStore();
    if (store == nullptr || row < 1 || row >= linkTable_.rowCount()) return nullptr;
    if (store->recordCount() != latestCount_) {
        latest_.clear();
        latestCount_ = store->recordCount();
    }
    const std::string domain = text::toUtf8(linkTable_.cellText(row, table::col::Domain));
    const std::string target = text::toUtf8(linkTable_.cellText(row, table::col::Target));
    const std::string keyword = text::toUtf8(linkTable_.cellText(row, table::col::Keyword));
    const std::string key = domain + '\n' + target + '\n' + keyword;
    auto found = latest_.find(key);
    if (found == latest_.end())
        found = latest_.emplace(key, store->latest(domain, target, keyword)).first;
    return found->second ? &*found->second : nullptr;
}

QString MainWindow::tableTipAt(QPoint inViewport) {
    const auto [row, column] = table_->cellAt(inViewport);
    if (row < 1 || column < 1) return {};
    if (column >= table::col::Backlink && column <= table::col::Quality)
        if (const history::StoredUpdate* update = latestCheck(row)) {
            QString tip = checkTip(*update, column);
            if (!tip.isEmpty()) {
                if (table_->isTextCut(row, column))
                    tip.prepend(fromGbk(linkTable_.cellText(row, column)) + QStringLiteral("\n\n"));
                return tip;
            }
        }
    return table_->isTextCut(row, column) ? fromGbk(linkTable_.cellText(row, column)) : QString();
}

void MainWindow::showRunNews(std::int64_t sinceRun) {
    runsBefore_ = sinceRun;
    const QString news = lostLinksNews();
    table_->viewport()->update();
    if (!news.isEmpty())
        tips_->showText(status_, status_->mapToGlobal(status_->rect().center()), news);
}

void MainWindow::noteRunStart() {
    const history::CheckStore* store = program_.checkStore();
    runsBefore_ = store ? store->lastRun() : 0;
}

QString MainWindow::lostLinksNews() {
    const history::CheckStore* store = program_.checkStore();
    alarmRows_.clear();
    if (store == nullptr) return {};
    QStringList lost, notFollowable;
    for (const history::PartnerChanges& partner :
         history::tableChanges(linkTable_, *store, runsBefore_.value_or(0))) {
        const int row = partner.rows.front();
        bool alarm = false;
        for (const checks::Change& change : partner.changes) {
            if (!checks::isAlarming(change.kind)) continue;
            alarm = true;
            const QString name = linkTable_.cellText(row, table::col::SiteName).empty()
                                     ? QString::fromStdString(partner.domain)
                                     : fromGbk(linkTable_.cellText(row, table::col::SiteName));
            (change.kind == checks::ChangeKind::LinkLost ? lost : notFollowable) << name;
        }
        if (alarm) alarmRows_.insert(alarmRows_.end(), partner.rows.begin(), partner.rows.end());
    }
    // Three names at most; the count says how many in all.
    const auto line = [](const QStringList& names, const char* what) {
        QString text = QStringLiteral("%1 ").arg(names.size()) + QString::fromUtf8(what) +
                       names.mid(0, 3).join(QStringLiteral("、"));
        if (names.size() > 3) text += QStringLiteral(" 等");
        return text;
    };
    QStringList news;
    if (!lost.isEmpty()) news << line(lost, "个伙伴不再链接到你的网站：");
    if (!notFollowable.isEmpty()) news << line(notFollowable, "个伙伴的链接不再可跟随：");
    return news.join(QLatin1Char('\n'));
}

QWidget* MainWindow::openDetails(int row) {
    const history::CheckStore* store = program_.checkStore();
    const history::StoredUpdate* update = latestCheck(row);
    if (store == nullptr || update == nullptr) return nullptr;
    return openCheckDetails(this, *store, *update);
}

void MainWindow::showRowMenu(QPoint inViewport) {
    const int row = table_->cellAt(inViewport).first;
    if (row < 1) return;
    QMenu menu(this);
    QAction* details = menu.addAction(QStringLiteral("检查详情…"));
    details->setEnabled(latestCheck(row) != nullptr);
    if (menu.exec(table_->viewport()->mapToGlobal(inViewport)) == details) openDetails(row);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        finished_ = true;
        // An edit under way is kept, as if the user had pressed Enter.
        table_->endEditing();
        tips_->hideTip();
        feedback_->close();
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(PublisherSite)));
        program_.finish();
    }
    event->accept();
    // Worker message boxes may still be open; the program ends with this window.
    QCoreApplication::exit(0);
}

void runUntilClosed() {
    // The window's close has already begun the program's shutdown.
    checks::endProcess(QApplication::exec());
}

} // namespace lm::ui
