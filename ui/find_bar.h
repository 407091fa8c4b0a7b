// The find bar over the table's top right corner (Ctrl+F and "查找…"):
// typing goes to the first row at or after the focus row whose domain, name
// or target holds the text (letter case aside); Enter to the next, round the
// end. The found cell gets the focus and is scrolled into view; Esc in the
// field closes the bar, not the window.
#pragma once

#include "table/link_table.h"

#include <QFrame>

class QLabel;
class QLineEdit;

namespace lm::ui {

class TableView;

class FindBar : public QFrame {
    Q_OBJECT

  public:
    static constexpr int Width = 240, Height = 26;

    // Hidden until opened; `view` shows `table`, and both outlive the bar.
    FindBar(table::LinkTable& table, TableView& view, QWidget* parent);

    // Ends an edit under way, shows the bar and gives its field the focus
    // with its text selected.
    QLineEdit& open();

  private:
    void find(bool next);

    table::LinkTable& table_;
    TableView& view_;
    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace lm::ui
