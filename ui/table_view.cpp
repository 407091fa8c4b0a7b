#include "ui/table_view.h"

#include "table/link_table.h"
#include "ui/cell_editor.h"
#include "ui/look.h"
#include "ui/qt_text.h"

#include <QContextMenuEvent>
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
// The legs of a corner mark.
constexpr int MarkSize = 8;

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
        if (view) view->mailbox_.post([v = view] { v->applyTableChanges(); });
    }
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
    rows_.setFixedCount(appearance_.headRows);
    columns_.setFixedCount(appearance_.headColumns);
    lineColour_ = fromColorRef(appearance_.lineColour);
    cellColour_ = fromColorRef(appearance_.cellColour);
    textColour_ = fromColorRef(appearance_.textColour);
    focusColour_ = fromColorRef(appearance_.focusColour);
}

void TableView::rebuildGeometry() {
    // The table may change between these reads; each change brings another
    // refresh, so a momentarily short or long read is corrected at once.
    std::vector<int> sizes(static_cast<std::size_t>(std::max(0, table_.rowCount())));
    for (std::size_t r = 0; r < sizes.size(); ++r)
        sizes[r] = table_.rowHeight(static_cast<int>(r));
    rows_.setSizes(sizes);
    sizes.assign(static_cast<std::size_t>(std::max(0, table_.columnCount())), 0);
    for (std::size_t c = 0; c < sizes.size(); ++c)
        sizes[c] = table_.columnWidth(static_cast<int>(c));
    // The row numbers show whole however many rows there are; the width the
    // table file keeps stays as it is, and a hidden heading column hidden.
    // The heading row's own text is shown as ever.
    if (!sizes.empty() && sizes[0] > 0 && appearance_.headColumns > 0)
        sizes[0] = std::max(sizes[0], headingTextWidth() + 2 * TextMargin);
    columns_.setSizes(sizes);
    updateScrollBars();
}

void TableView::applyTableChanges() {
    const unsigned changes = relay_->pending.exchange(0);
    if (changes & TableReplaced) readProperties();
    if (changes & (RowsChanged | SizesChanged | TableReplaced)) rebuildGeometry();
    placeEditor();
    viewport()->update();
}

int TableView::headingTextWidth() const {
    const QFontMetrics metrics(font());
    int digit = 0;
    for (char d = '0'; d <= '9'; ++d)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(d)));
    // Numbers are measured by their digits, so that thousands of rows cost
    // no more than a look at each; any other heading is measured as it is.
    int widest = 0;
    for (int row = std::max(0, appearance_.headRows), rows = table_.rowCount(); row < rows; ++row) {
        const std::string text = table_.cellText(row, table::col::Heading);
        if (text.empty()) continue;
        const bool number =
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        widest = std::max(widest, number ? static_cast<int>(text.size()) * digit
                                         : metrics.horizontalAdvance(oneLine(fromGbk(text))));
    }
    return widest;
}

int TableView::headerHeight() const {
    return rows_.fixedExtent();
}

int TableView::headerWidth() const {
    return columns_.fixedExtent();
}

int TableView::rowY(int row) const {
    return rows_.position(row, verticalScrollBar()->value());
}

int TableView::columnX(int column) const {
    return columns_.position(column, horizontalScrollBar()->value());
}

void TableView::updateScrollBars() {
    const QSize area = viewport()->size();
    const int pageHeight = std::max(0, area.height() - headerHeight());
    const int pageWidth = std::max(0, area.width() - headerWidth());
    verticalScrollBar()->setRange(0, std::max(0, rows_.totalExtent() - area.height()));
    verticalScrollBar()->setPageStep(pageHeight);
    const table::TableAppearance appearance = table_.appearance();
    verticalScrollBar()->setSingleStep(std::max(1, appearance.defaultRowHeight));
    horizontalScrollBar()->setRange(0, std::max(0, columns_.totalExtent() - area.width()));
    horizontalScrollBar()->setPageStep(pageWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, appearance.defaultColumnWidth));
}

QRect TableView::cellRect(int row, int column) const {
    if (row < 0 || column < 0 || row >= rows_.count() || column >= columns_.count()) return {};
    return QRect(columnX(column), rowY(row), columns_.size(column), rows_.size(row));
}

std::pair<int, int> TableView::cellAt(QPoint point) const {
    const int row = rows_.indexAt(point.y(), verticalScrollBar()->value());
    const int column = columns_.indexAt(point.x(), horizontalScrollBar()->value());
    if (row < 0 || column < 0) return {-1, -1};
    return {row, column};
}

std::pair<int, int> TableView::visibleRows() const {
    return rows_.visible(verticalScrollBar()->value(), viewport()->height());
}

std::pair<int, int> TableView::visibleColumns() const {
    return columns_.visible(horizontalScrollBar()->value(), viewport()->width());
}

void TableView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, cellColour_);
    const int headH = std::min(headerHeight(), area.height());
    const int headW = std::min(headerWidth(), area.width());
    const auto focus = table_.focusCell();
    const std::pair<int, int> headRows = rows_.fixedRange();
    const std::pair<int, int> headColumns = columns_.fixedRange();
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
        if (rows_.size(r) == 0) continue;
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
            if (!header && cornerMark_) {
                if (const QColor mark = cornerMark_(r, c); mark.isValid()) {
                    // A triangle in the top right corner, large enough to be
                    // seen at normal scaling; the text stays.
                    const QPoint corner = cell.topRight();
                    const QPoint points[] = {corner - QPoint(MarkSize, 0), corner,
                                             corner + QPoint(0, MarkSize)};
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(mark);
                    painter.drawPolygon(points, 3);
                }
            }
        }
    }
    painter.restore();
}

void TableView::setCornerMarks(std::function<QColor(int row, int column)> mark) {
    cornerMark_ = std::move(mark);
    viewport()->update();
}

bool TableView::isTextCut(int row, int column) const {
    const QRect cell = cellRect(row, column);
    const std::string text = table_.cellText(row, column);
    if (cell.isEmpty() || text.empty()) return false;
    const QString shown = fromGbk(text);
    return oneLine(shown) != shown ||
           QFontMetrics(font()).horizontalAdvance(shown) > cell.width() - 2 * TextMargin;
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
    if (cellRect(row, column).isNull()) return;
    const QSize area = viewport()->size();
    QScrollBar* vertical = verticalScrollBar();
    const int top = rows_.scrollToShow(row, vertical->value(), area.height());
    if (top != vertical->value()) vertical->setValue(top);
    QScrollBar* horizontal = horizontalScrollBar();
    const int left = columns_.scrollToShow(column, horizontal->value(), area.width());
    if (left != horizontal->value()) horizontal->setValue(left);
}

bool TableView::isDataCell(int row, int column) const {
    return row >= rows_.fixedCount() && column >= columns_.fixedCount() && row < rows_.count() &&
           column < columns_.count();
}

TableView::DividerHit TableView::dividerAt(QPoint point) const {
    // The divider at the far edge of a row or column is grabbed in the header
    // row (columns) or the header column (rows).
    if (appearance_.resizeColumns && point.y() >= 0 && point.y() < headerHeight()) {
        const int c = columns_.dividerNear(point.x(), horizontalScrollBar()->value(),
                                           viewport()->width(), DividerReach);
        if (c >= 0) return {Divider::Column, c};
    }
    if (appearance_.resizeRows && point.x() >= 0 && point.x() < headerWidth()) {
        const int r = rows_.dividerNear(point.y(), verticalScrollBar()->value(),
                                        viewport()->height(), DividerReach);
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
    // Without a focus cell (after every save) a key has no place to start
    // from: the user clicks a cell first, so typing never lands in a cell
    // the user did not choose.
    if (row < 0) return;
    const int headRows = rows_.fixedCount(), headColumns = columns_.fixedCount();
    const int lastRow = rows_.count() - 1;
    const int lastColumn = columns_.count() - 1;
    row = std::clamp(row + rows, headRows, std::max(headRows, lastRow));
    column = std::clamp(column + columns, headColumns, std::max(headColumns, lastColumn));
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
    case Qt::Key_Menu:
        requestMenuAtFocus();
        return;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier) {
            requestMenuAtFocus();
            return;
        }
        break;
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

// A right click reaches the scroll area through its viewport, in viewport
// coordinates; the keyboard's request (a platform that turns the Menu key into
// one) comes to the view itself and opens at the focus cell.
void TableView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) {
        requestMenuAtFocus();
        return;
    }
    const auto [row, column] = cellAt(event->pos());
    emit rowMenuRequested(isDataCell(row, column) ? row : -1, event->globalPos());
}

void TableView::requestMenuAtFocus() {
    const auto [row, column] = table_.focusCell();
    if (!isDataCell(row, column)) {
        emit rowMenuRequested(-1, viewport()->mapToGlobal(QPoint(headerWidth(), headerHeight())));
        return;
    }
    scrollToCell(row, column);
    emit rowMenuRequested(row, viewport()->mapToGlobal(cellRect(row, column).bottomLeft()));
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

bool TableView::pasteIntoFocusCell(const QString& value) {
    const auto [row, column] = table_.focusCell();
    if (editor_ || !appearance_.editable || !isDataCell(row, column)) return false;
    scrollToCell(row, column);
    if (value != forEditing(fromGbk(table_.cellText(row, column))))
        table_.editCellText(row, column, toGbk(forStoring(value)));
    viewport()->update();
    emit editFinished();
    return true;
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
