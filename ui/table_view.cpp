#include "ui/table_view.h"

#include "table/link_table.h"
#include "ui/look.h"
#include "ui/qt_text.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lm::ui {
namespace {

// Row and column sizes a user drag cannot go below; the table file reader
// raises smaller stored sizes to the same figure.
constexpr int MinDraggedSize = 6;
// How near a divider the pointer must be to grab it.
constexpr int DividerReach = 3;
constexpr int TextMargin = 3;

enum ChangeBits : unsigned {
    CellsChanged = 1,
    RowsChanged = 2,
    SizesChanged = 4,
    FocusChanged = 8,
    TableReplaced = 16,
};

unsigned bitFor(table::TableChange::Kind kind) {
    using Kind = table::TableChange::Kind;
    switch (kind) {
    case Kind::Cell:
        return CellsChanged;
    case Kind::Rows:
        return RowsChanged;
    case Kind::Sizes:
        return SizesChanged;
    case Kind::Focus:
        return FocusChanged;
    case Kind::Everything:
        return TableReplaced;
    }
    return TableReplaced;
}

// Cells show their text on one line; the editor shows line breaks as they are.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString forEditing(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// Line breaks typed with Ctrl+Enter are stored as CR LF, as the table file
// has always held them.
QString forStoring(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

// Table changes come from any thread. The listener only records what changed
// and, when nothing is pending yet, posts one call to the window's thread;
// the view disarms it when it goes away, since the table outlives it.
struct TableView::Relay {
    std::mutex mutex;
    TableView* view = nullptr;
    std::atomic<unsigned> pending{0};

    void changed(const table::TableChange& change) {
        if (pending.fetch_or(bitFor(change.kind)) != 0) return;
        std::lock_guard lock(mutex);
        if (view)
            QMetaObject::invokeMethod(
                view, [v = view] { v->applyTableChanges(); }, Qt::QueuedConnection);
    }
};

// The in-place editor: Enter, Tab and Esc end the edit (Esc keeps the old
// text), Ctrl+Enter puts a line break into the text, and moving the keyboard
// focus elsewhere in the window ends it too.
class CellEditor : public QPlainTextEdit {
  public:
    explicit CellEditor(TableView& view) : QPlainTextEdit(view.viewport()), view_(view) {
        setObjectName(QStringLiteral("单元格编辑框"));
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(false);
        document()->setDocumentMargin(1);
        setViewportMargins(0, 0, 0, 0);
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // These keys belong to the edit, not to the window's shortcuts.
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                event->accept();
                return true;
            default:
                break;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                view_.finishEditing(true);
                return true;
            case Qt::Key_Escape:
                view_.finishEditing(false);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (key->modifiers() & Qt::ControlModifier)
                    insertPlainText(QStringLiteral("\n"));
                else
                    view_.finishEditing(true);
                return true;
            default:
                break;
            }
        }
        return QPlainTextEdit::event(event);
    }

    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        // Another window coming to the front (a worker's message box, for
        // instance) or the editor's own context menu does not end the edit.
        if (event->reason() != Qt::ActiveWindowFocusReason &&
            event->reason() != Qt::PopupFocusReason)
            view_.finishEditing(true);
    }

  private:
    TableView& view_;
};

TableView::TableView(table::LinkTable& table, QWidget* parent)
    : QAbstractScrollArea(parent), table_(table), relay_(std::make_shared<Relay>()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    relay_->view = this;
    table_.subscribe(
        [relay = relay_](const table::TableChange& change) { relay->changed(change); });
    readProperties();
    rebuildGeometry();
}

TableView::~TableView() {
    std::lock_guard lock(relay_->mutex);
    relay_->view = nullptr;
}

QWidget* TableView::editor() const {
    return editor_;
}

void TableView::readProperties() {
    appearance_ = table_.appearance();
    headRows_ = std::max(0, appearance_.headRows);
    headColumns_ = std::max(0, appearance_.headColumns);
    lineColour_ = fromColorRef(appearance_.lineColour);
    cellColour_ = fromColorRef(appearance_.cellColour);
    textColour_ = fromColorRef(appearance_.textColour);
    focusColour_ = fromColorRef(appearance_.focusColour);
}

void TableView::rebuildGeometry() {
    // The table may change between these reads; each change brings another
    // refresh, so a momentarily short or long read is corrected at once.
    const int rows = table_.rowCount();
    rowTop_.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (int r = 0; r < rows; ++r)
        rowTop_[r + 1] = rowTop_[r] + std::max(0, table_.rowHeight(r));
    const int columns = table_.columnCount();
    columnLeft_.assign(static_cast<std::size_t>(columns) + 1, 0);
    for (int c = 0; c < columns; ++c)
        columnLeft_[c + 1] = columnLeft_[c] + std::max(0, table_.columnWidth(c));
    updateScrollBars();
}

void TableView::applyTableChanges() {
    const unsigned changes = relay_->pending.exchange(0);
    if (changes & TableReplaced) readProperties();
    if (changes & (RowsChanged | SizesChanged | TableReplaced)) rebuildGeometry();
    placeEditor();
    viewport()->update();
}

int TableView::headerHeight() const {
    return rowTop_[std::min<std::size_t>(headRows_, rowTop_.size() - 1)];
}

int TableView::headerWidth() const {
    return columnLeft_[std::min<std::size_t>(headColumns_, columnLeft_.size() - 1)];
}

int TableView::rowY(int row) const {
    return row < headRows_ ? rowTop_[row] : rowTop_[row] - verticalScrollBar()->value();
}

int TableView::columnX(int column) const {
    return column < headColumns_ ? columnLeft_[column]
                                 : columnLeft_[column] - horizontalScrollBar()->value();
}

void TableView::updateScrollBars() {
    const QSize area = viewport()->size();
    const int pageHeight = std::max(0, area.height() - headerHeight());
    const int pageWidth = std::max(0, area.width() - headerWidth());
    verticalScrollBar()->setRange(0, std::max(0, rowTop_.back() - area.height()));
    verticalScrollBar()->setPageStep(pageHeight);
    const table::TableAppearance appearance = table_.appearance();
    verticalScrollBar()->setSingleStep(std::max(1, appearance.defaultRowHeight));
    horizontalScrollBar()->setRange(0, std::max(0, columnLeft_.back() - area.width()));
    horizontalScrollBar()->setPageStep(pageWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, appearance.defaultColumnWidth));
}

QRect TableView::cellRect(int row, int column) const {
    const int rows = static_cast<int>(rowTop_.size()) - 1;
    const int columns = static_cast<int>(columnLeft_.size()) - 1;
    if (row < 0 || column < 0 || row >= rows || column >= columns) return {};
    return QRect(columnX(column), rowY(row), columnLeft_[column + 1] - columnLeft_[column],
                 rowTop_[row + 1] - rowTop_[row]);
}

namespace {

// The index i with edges[i] <= position < edges[i + 1] among [first, count),
// or -1.
int indexAt(const std::vector<int>& edges, int first, int position) {
    const int count = static_cast<int>(edges.size()) - 1;
    if (first >= count || position < edges[first] || position >= edges.back()) return -1;
    const auto it = std::upper_bound(edges.begin() + first, edges.end(), position);
    return static_cast<int>(it - edges.begin()) - 1;
}

} // namespace

std::pair<int, int> TableView::cellAt(QPoint point) const {
    if (point.x() < 0 || point.y() < 0) return {-1, -1};
    const int headH = headerHeight(), headW = headerWidth();
    const int row = point.y() < headH
                        ? indexAt(rowTop_, 0, point.y())
                        : indexAt(rowTop_, std::min<int>(headRows_, rowTop_.size() - 1),
                                  point.y() + verticalScrollBar()->value());
    const int column =
        point.x() < headW
            ? indexAt(columnLeft_, 0, point.x())
            : indexAt(columnLeft_, std::min<int>(headColumns_, columnLeft_.size() - 1),
                      point.x() + horizontalScrollBar()->value());
    if (row < 0 || column < 0) return {-1, -1};
    return {row, column};
}

std::pair<int, int> TableView::visibleRows() const {
    const int rows = static_cast<int>(rowTop_.size()) - 1;
    const int first = std::min(headRows_, rows);
    const int top = headerHeight() + verticalScrollBar()->value();
    const int bottom = verticalScrollBar()->value() + viewport()->height();
    int r = std::max(first, indexAt(rowTop_, first, top));
    if (indexAt(rowTop_, first, top) < 0) r = rows; // scrolled past the end
    int end = r;
    while (end < rows && rowTop_[end] < bottom)
        ++end;
    return {r, end};
}

std::pair<int, int> TableView::visibleColumns() const {
    const int columns = static_cast<int>(columnLeft_.size()) - 1;
    const int first = std::min(headColumns_, columns);
    const int left = headerWidth() + horizontalScrollBar()->value();
    const int right = horizontalScrollBar()->value() + viewport()->width();
    const int found = indexAt(columnLeft_, first, left);
    int c = found < 0 ? columns : found;
    int end = c;
    while (end < columns && columnLeft_[end] < right)
        ++end;
    return {c, end};
}

void TableView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, cellColour_);
    const int headH = std::min(headerHeight(), area.height());
    const int headW = std::min(headerWidth(), area.width());
    const auto focus = table_.focusCell();
    const std::pair<int, int> headRows{0, std::min<int>(headRows_, rowTop_.size() - 1)};
    const std::pair<int, int> headColumns{0, std::min<int>(headColumns_, columnLeft_.size() - 1)};
    const auto rows = visibleRows();
    const auto columns = visibleColumns();
    painter.setFont(font());
    // The scrolling body first, then the fixed bands over its edges.
    paintCells(painter, QRect(headW, headH, area.width() - headW, area.height() - headH), rows,
               columns, focus);
    paintCells(painter, QRect(headW, 0, area.width() - headW, headH), headRows, columns, focus);
    paintCells(painter, QRect(0, headH, headW, area.height() - headH), rows, headColumns, focus);
    paintCells(painter, QRect(0, 0, headW, headH), headRows, headColumns, focus);
}

void TableView::paintCells(QPainter& painter, const QRect& clip, std::pair<int, int> rows,
                           std::pair<int, int> columns, std::pair<int, int> focus) const {
    if (clip.isEmpty() || rows.first >= rows.second || columns.first >= columns.second) return;
    painter.save();
    painter.setClipRect(clip);
    const QColor face = faceColour();
    for (int r = rows.first; r < rows.second; ++r) {
        if (rowTop_[r + 1] == rowTop_[r]) continue;
        for (int c = columns.first; c < columns.second; ++c) {
            const QRect cell = cellRect(r, c);
            if (cell.isEmpty()) continue;
            const bool header = appearance_.isHeaderCell(r, c);
            const bool focused = focus.first == r && focus.second == c;
            painter.fillRect(cell, header ? face : cellColour_);
            const std::string text = table_.cellText(r, c);
            if (!text.empty()) {
                painter.setPen(focused ? focusColour_ : textColour_);
                painter.drawText(cell.adjusted(TextMargin, 0, -TextMargin, -1),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 oneLine(fromGbk(text)));
            }
            painter.setPen(lineColour_);
            if (appearance_.lineType & 1)
                painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
            if (appearance_.lineType & 2)
                painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            if (focused) {
                painter.setPen(focusColour_);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
                painter.drawRect(cell.adjusted(1, 1, -2, -2));
            }
        }
    }
    painter.restore();
}

void TableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    placeEditor();
}

void TableView::scrollContentsBy(int, int) {
    placeEditor();
    viewport()->update();
}

void TableView::scrollToCell(int row, int column) {
    const QRect cell = cellRect(row, column);
    if (cell.isNull()) return;
    const QSize area = viewport()->size();
    if (row >= headRows_) {
        QScrollBar* bar = verticalScrollBar();
        if (cell.top() < headerHeight())
            bar->setValue(bar->value() - (headerHeight() - cell.top()));
        else if (cell.bottom() >= area.height())
            bar->setValue(bar->value() + (cell.bottom() + 1 - area.height()));
    }
    if (column >= headColumns_) {
        QScrollBar* bar = horizontalScrollBar();
        if (cell.left() < headerWidth())
            bar->setValue(bar->value() - (headerWidth() - cell.left()));
        else if (cell.right() >= area.width())
            bar->setValue(bar->value() + (cell.right() + 1 - area.width()));
    }
}

bool TableView::isDataCell(int row, int column) const {
    return row >= headRows_ && column >= headColumns_ &&
           row < static_cast<int>(rowTop_.size()) - 1 &&
           column < static_cast<int>(columnLeft_.size()) - 1;
}

TableView::DividerHit TableView::dividerAt(QPoint point) const {
    // The divider at the far edge of a row or column is grabbed in the header
    // row (columns) or the header column (rows). The last divider within reach
    // wins, so that a column dragged down to its smallest size can be widened
    // again.
    auto nearest = [&](std::pair<int, int> scrolling, int fixed, int position, int headerEnd,
                       auto start, const std::vector<int>& edges) {
        for (int i = scrolling.second - 1; i >= 0; --i) {
            if (i >= fixed && i < scrolling.first) i = std::min(fixed, scrolling.first) - 1;
            if (i < 0) break;
            const int edge = start(i) + edges[i + 1] - edges[i];
            if (i >= fixed && edge < headerEnd) continue;
            if (std::abs(position - edge) <= DividerReach) return i;
        }
        return -1;
    };
    if (appearance_.resizeColumns && point.y() >= 0 && point.y() < headerHeight()) {
        const int c = nearest(
            visibleColumns(), headColumns_, point.x(), headerWidth(),
            [this](int i) { return columnX(i); }, columnLeft_);
        if (c >= 0) return {Divider::Column, c};
    }
    if (appearance_.resizeRows && point.x() >= 0 && point.x() < headerWidth()) {
        const int r = nearest(
            visibleRows(), headRows_, point.y(), headerHeight(), [this](int i) { return rowY(i); },
            rowTop_);
        if (r >= 0) return {Divider::Row, r};
    }
    return {};
}

void TableView::updateCursor(QPoint point) {
    switch (dividerAt(point).kind) {
    case Divider::Column:
        viewport()->setCursor(Qt::SplitHCursor);
        break;
    case Divider::Row:
        viewport()->setCursor(Qt::SplitVCursor);
        break;
    case Divider::None:
        viewport()->setCursor(Qt::PointingHandCursor);
        break;
    }
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A click outside the editor ends the edit first.
    if (editor_) finishEditing(true);
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    pressed_ = true;
    inDoubleClick_ = false;
    drag_ = dividerAt(point);
    if (drag_.kind == Divider::Column) {
        dragStart_ = columnX(drag_.index);
        dragStartSize_ = table_.columnWidth(drag_.index);
        return;
    }
    if (drag_.kind == Divider::Row) {
        dragStart_ = rowY(drag_.index);
        dragStartSize_ = table_.rowHeight(drag_.index);
        return;
    }
    const auto [row, column] = cellAt(point);
    pressedOnFocus_ = false;
    if (row < 0) return;
    const auto focus = table_.focusCell();
    pressedOnFocus_ = isDataCell(row, column) && focus == std::pair{row, column};
    // A header cell gives the focus to the nearest data cell.
    table_.setFocusCell(row, column);
    applyTableChanges();
}

void TableView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (drag_.kind == Divider::Column) {
        table_.setColumnWidth(drag_.index, std::max(MinDraggedSize, point.x() - dragStart_));
        applyTableChanges();
        return;
    }
    if (drag_.kind == Divider::Row) {
        table_.setRowHeight(drag_.index, std::max(MinDraggedSize, point.y() - dragStart_));
        applyTableChanges();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) updateCursor(point);
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    if (drag_.kind != Divider::None) {
        const DividerHit dragged = std::exchange(drag_, {});
        updateCursor(event->position().toPoint());
        const int size = dragged.kind == Divider::Column ? table_.columnWidth(dragged.index)
                                                         : table_.rowHeight(dragged.index);
        if (size != dragStartSize_) emit sizeDragged();
        return;
    }
    if (inDoubleClick_) {
        inDoubleClick_ = false;
        return;
    }
    emit clicked();
    // A click on the cell that already had the focus starts its edit.
    if (pressedOnFocus_ && !editor_) startEditing();
}

void TableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    inDoubleClick_ = true;
    const auto [row, column] = cellAt(event->position().toPoint());
    if (!isDataCell(row, column) || drag_.kind != Divider::None) return;
    if (table_.focusCell() != std::pair{row, column}) table_.setFocusCell(row, column);
    if (!editor_) startEditing();
}

void TableView::moveFocusBy(int rows, int columns) {
    auto [row, column] = table_.focusCell();
    if (row < 0) {
        row = headRows_;
        column = headColumns_;
    } else {
        const int lastRow = static_cast<int>(rowTop_.size()) - 2;
        const int lastColumn = static_cast<int>(columnLeft_.size()) - 2;
        row = std::clamp(row + rows, headRows_, std::max(headRows_, lastRow));
        column = std::clamp(column + columns, headColumns_, std::max(headColumns_, lastColumn));
    }
    table_.setFocusCell(row, column);
    const auto focus = table_.focusCell();
    if (focus.first >= 0) scrollToCell(focus.first, focus.second);
    applyTableChanges();
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const auto focus = table_.focusCell();
    const int page = std::max(1, (viewport()->height() - headerHeight()) /
                                     std::max(1, table_.appearance().defaultRowHeight));
    switch (event->key()) {
    case Qt::Key_Left:
        moveFocusBy(0, -1);
        return;
    case Qt::Key_Right:
        moveFocusBy(0, 1);
        return;
    case Qt::Key_Up:
        moveFocusBy(-1, 0);
        return;
    case Qt::Key_Down:
        moveFocusBy(1, 0);
        return;
    case Qt::Key_PageUp:
        moveFocusBy(-page, 0);
        return;
    case Qt::Key_PageDown:
        moveFocusBy(page, 0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        // Enter starts the edit of the focus cell and never moves the focus.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)
            startEditing();
        return;
    case Qt::Key_Delete:
        if (appearance_.editable && isDataCell(focus.first, focus.second)) {
            table_.editCellText(focus.first, focus.second, {});
            emit editFinished();
        }
        return;
    default:
        break;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.front().isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable) {
        // Typing a character starts the edit with that character in place of
        // the cell's text.
        startEditing(typed);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TableView::inputMethodEvent(QInputMethodEvent* event) {
    // Text composed with an input method starts the edit like a typed character.
    if (!editor_ && !event->commitString().isEmpty()) {
        startEditing(event->commitString());
        event->accept();
        return;
    }
    QAbstractScrollArea::inputMethodEvent(event);
}

void TableView::startEditing(std::optional<QString> typed) {
    const auto [row, column] = table_.focusCell();
    if (editor_ || !appearance_.editable || !isDataCell(row, column)) return;
    scrollToCell(row, column);
    editRow_ = row;
    editColumn_ = column;
    shownText_ = forEditing(fromGbk(table_.cellText(row, column)));
    editor_ = new CellEditor(*this);
    editor_->setFont(font());
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, cellColour_);
    palette.setColor(QPalette::Text, textColour_);
    editor_->setPalette(palette);
    editor_->setPlainText(typed.value_or(shownText_));
    editor_->moveCursor(QTextCursor::End);
    placeEditor();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void TableView::placeEditor() {
    if (!editor_) return;
    const QRect cell = cellRect(editRow_, editColumn_);
    // Inside the focus frame, so the cell keeps its blue outline.
    editor_->setGeometry(cell.adjusted(2, 2, -3, -3));
}

void TableView::finishEditing(bool keep) {
    if (!editor_ || finishing_) return;
    finishing_ = true;
    const QString text = editor_->toPlainText();
    CellEditor* editor = std::exchange(editor_, nullptr);
    const bool hadFocus = editor->hasFocus();
    editor->hide();
    editor->deleteLater();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    // An unchanged text is not written back: a cell holding bytes that are
    // not GB18030 shows them as U+FFFD and must keep its bytes. Esc keeps the
    // cell as it is now.
    if (keep && text != shownText_)
        table_.editCellText(editRow_, editColumn_, toGbk(forStoring(text)));
    finishing_ = false;
    viewport()->update();
    emit editFinished();
}

} // namespace lm::ui
