/*
 * A search bar over the table that matches the text, ignoring letter case, against each row's
 * domain, site name and target after decoding them from GBK. Typing searches from the focus row
 * onward, and Enter searches from the row after it, wrapping to the top. The found cell gets the
 * table's focus and is scrolled into view, and the count label shows its place among all matches.
 */
#include "ui/find_bar.h"

#include "ui/control_names.h"
#include "ui/qt_text.h"
#include "ui/table_view.h"
#include "ui/texts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace lm::ui {
namespace {

// The find field keeps Esc for itself: it closes the bar, not the window.
class FindField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    // Accepting the ShortcutOverride keeps a window-wide Esc shortcut from firing. The key then
    // arrives in keyPressEvent as an ordinary press.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            parentWidget()->hide();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

FindBar::FindBar(table::LinkTable& table, TableView& view, QWidget* parent)
    : QFrame(parent), table_(table), view_(view) {
    setObjectName(QString::fromUtf8(names::FindBar));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    resize(Width, Height);
    auto* label = new QLabel(QString::fromUtf8(texts::FindLabel), this);
    label->setGeometry(6, 4, 30, 18);
    field_ = new FindField(this);
    field_->setObjectName(QString::fromUtf8(names::FindField));
    field_->setGeometry(36, 3, 140, 20);
    field_->setPlaceholderText(QString::fromUtf8(texts::FindPlaceholder));
    count_ = new QLabel(this);
    count_->setObjectName(QString::fromUtf8(names::FindCount));
    count_->setGeometry(180, 4, 56, 18);
    // textEdited fires only on the user's typing, not on setText.
    connect(field_, &QLineEdit::textEdited, this, [this] { find(false); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { find(true); });
    hide();
}

QLineEdit& FindBar::open() {
    // Closes any cell editor before the field takes the focus.
    view_.endEditing();
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    return *field_;
}

void FindBar::find(bool next) {
    namespace col = table::col;
    const QString sought = field_->text();
    count_->clear();
    if (sought.isEmpty()) return;
    // The matching cells, row by row: domain, name, target.
    std::vector<std::pair<int, int>> found;
    // Starts at row 1, so row 0 is never searched. Each row is listed at most once, at its first
    // matching column: a row that matches in both domain and target is found at domain.
    for (int row = 1, rows = table_.rowCount(); row < rows; ++row)
        for (const int column : {col::Domain, col::SiteName, col::Target})
            if (fromGbk(table_.cellText(row, column)).contains(sought, Qt::CaseInsensitive)) {
                found.emplace_back(row, column);
                break;
            }
    if (found.empty()) {
        count_->setText(QString::fromUtf8(texts::NothingFound));
        return;
    }
    const int cursor = table_.cursorRow();
    auto at = std::find_if(found.begin(), found.end(), [&](const std::pair<int, int>& cell) {
        // With matches at rows 3 and 7 and the cursor on 3, typing stays on 3 and Enter goes to 7.
        // Enter on 7 finds nothing later and wraps to 3, showing "1/2".
        return next && cursor >= 1 ? cell.first > cursor : cell.first >= std::max(1, cursor);
    });
    if (at == found.end()) at = found.begin(); // round the end
    table_.setFocusCell(at->first, at->second);
    view_.scrollToCell(at->first, at->second);
    view_.applyTableChanges();
    count_->setText(QStringLiteral("%1/%2").arg(at - found.begin() + 1).arg(found.size()));
}

} // namespace lm::ui
