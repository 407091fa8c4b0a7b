// The link table on screen: the header row and header column stay in place,
// only the visible cells are drawn, and data cells are edited in place.
#pragma once

#include "table/link_table.h"
#include "ui/grid_axis.h"
#include "ui/mailbox.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lm::ui {

class CellEditor;

class TableView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TableView(table::LinkTable& table, QWidget* parent = nullptr);
    ~TableView() override;

    // A cell's rectangle in viewport coordinates as drawn now, the grid
    // lines at its right and bottom edges included.
    QRect cellRect(int row, int column) const;
    // The cell under a viewport point, or {-1, -1}.
    std::pair<int, int> cellAt(QPoint point) const;
    // Scrolls the smallest distance that shows the whole cell.
    void scrollToCell(int row, int column);

    bool isEditing() const { return editor_ != nullptr; }
    // The in-place editor while a cell is being edited, else null.
    QWidget* editor() const;
    // Ends an edit under way as Enter would.
    void endEditing() { finishEditing(true); }
    // A single pasted value becomes the focus cell's text, as an edit typed
    // into the cell and ended with Enter would; false when no editable data
    // cell has the focus or an edit is under way (its editor pastes itself).
    bool pasteIntoFocusCell(const QString& value);

    // Applies the table changes reported so far. Changes arrive from any
    // thread and are applied on the window's thread by one queued call.
    void applyTableChanges();

    // A mark in the top right corner of a data cell: the colour for a cell
    // that has one, an invalid colour for the rest. Painted over the cell;
    // the text stays as it is.
    void setCornerMarks(std::function<QColor(int row, int column)> mark);
    // True when the cell's text does not show whole: wider than its column,
    // or more than one line.
    bool isTextCut(int row, int column) const;

  signals:
    // A plain left click on the table ended (not the end of a double-click).
    void clicked();
    // The edit of a data cell ended and its text is stored; also raised when
    // the text did not change, after Esc, and after the Delete key emptied
    // the focus cell.
    void editFinished();
    // A drag of a row or column divider ended with a new size.
    void sizeDragged();
    // The user asks for the row menu: a right click (`row` is the data row
    // under the pointer, -1 elsewhere), the Menu key or Shift+F10 (the focus
    // cell's row, -1 without one). `globalPoint` is where the menu opens.
    void rowMenuRequested(int row, QPoint globalPoint);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    friend class CellEditor;
    struct Relay;
    enum class Divider { None, Column, Row };
    struct DividerHit {
        Divider kind = Divider::None;
        int index = -1;
    };

    void readProperties();
    void rebuildGeometry();
    void updateScrollBars();
    // The widest row number (the heading column's text below the heading
    // row), in pixels.
    int headingTextWidth() const;
    int headerHeight() const;
    int headerWidth() const;
    int rowY(int row) const;
    int columnX(int column) const;
    // [first, last) of the scrolling rows or columns that show in the viewport.
    std::pair<int, int> visibleRows() const;
    std::pair<int, int> visibleColumns() const;
    void paintCells(QPainter& painter, const QRect& clip, std::pair<int, int> rows,
                    std::pair<int, int> columns, std::pair<int, int> focus) const;
    DividerHit dividerAt(QPoint point) const;
    void updateCursor(QPoint point);
    bool isDataCell(int row, int column) const;
    void moveFocusBy(int rows, int columns);
    void requestMenuAtFocus();

    // Editing.
    void startEditing(std::optional<QString> typed = std::nullopt);
    void finishEditing(bool keep);
    void placeEditor();

    table::LinkTable& table_;
    std::shared_ptr<Relay> relay_;
    Mailbox mailbox_;

    GridAxis rows_;
    GridAxis columns_;
    table::TableAppearance appearance_;
    QColor lineColour_, cellColour_, textColour_, focusColour_;

    // Mouse.
    DividerHit drag_;
    int dragStart_ = 0; // viewport coordinate of the dragged row or column's start
    int dragStartSize_ = 0;
    bool pressed_ = false;
    bool pressedOnFocus_ = false;
    bool inDoubleClick_ = false;

    // The edit under way.
    CellEditor* editor_ = nullptr;
    int editRow_ = -1, editColumn_ = -1;
    QString shownText_; // the cell's text as the editor first showed it
    bool finishing_ = false;
    std::function<QColor(int, int)> cornerMark_;
};

} // namespace lm::ui
