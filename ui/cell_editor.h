// The in-place editor of a table cell: Enter, Tab and Esc end the edit (Esc
// keeps the old text), Ctrl+Enter puts a line break into the text, and moving
// the keyboard focus elsewhere in the window ends it too.
#pragma once

#include <QPlainTextEdit>

namespace lm::ui {

class TableView;

class CellEditor : public QPlainTextEdit {
  public:
    explicit CellEditor(TableView& view);

  protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    TableView& view_;
};

} // namespace lm::ui
