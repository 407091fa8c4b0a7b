#include "ui/program.h"

namespace lm::ui {

Program::Saved Program::addRow() {
    table_.appendPartnerRow();
    return saveUserChange();
}

Program::Deleted Program::deleteFocusRow() {
    const int row = table_.cursorRow();
    if (row < 0 || !table_.deleteRow(row)) return Deleted::NoRow;
    return saveUserChange() == Saved::Yes ? Deleted::Yes : Deleted::NotSaved;
}

Program::Saved Program::saveUserChange() {
    return saveTable() ? Saved::Yes : Saved::Failed;
}

} // namespace lm::ui
