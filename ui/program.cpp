/*
 * Carries out the user's table actions and saves after each. Deleted rows wait in deleted_ so that
 * undoDelete can restore them latest first, and any other saved user change empties that list.
 */
#include "ui/program.h"

namespace lm::ui {

Program::Saved Program::addRow() {
    table_.appendPartnerRow();
    return saveUserChange();
}

Program::Deleted Program::deleteFocusRow() {
    const int row = table_.cursorRow();
    auto taken = row < 0 ? std::nullopt : table_.takeRow(row);
    if (!taken) return Deleted::NoRow;
    deleted_.push_back(std::move(*taken));
    return save() == Saved::Yes ? Deleted::Yes : Deleted::NotSaved;
}

Program::Undone Program::undoDelete() {
    if (deleted_.empty()) return Undone::Nothing;
    const bool restored = table_.restoreRow(deleted_.back());
    deleted_.pop_back();
    // A row whose place is gone (the table was loaded anew) cannot come back.
    if (!restored) {
        deleted_.clear();
        return Undone::Nothing;
    }
    return save() == Saved::Yes ? Undone::Yes : Undone::NotSaved;
}

Program::Saved Program::saveUserChange() {
    deleted_.clear();
    return save();
}

} // namespace lm::ui
