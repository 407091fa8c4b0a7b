// The instructions: one line of text for each column and button of the
// main window.
#pragma once

#include <QDialog>

#include <functional>

namespace lm::ui {

class HelpWindow : public QDialog {
    Q_OBJECT

  public:
    // Client size; with a usual frame the window measures 620 x 478.
    static constexpr int ClientWidth = 614, ClientHeight = 451;
    static constexpr int OuterWidth = 620, OuterHeight = 478;

    // A new window each time, deleted when closed. `owner` is the main
    // window, which takes no input while this one is open; the window stays
    // above it and has no task-bar button of its own.
    explicit HelpWindow(QWidget* owner);
};

// Opens the help window modally over `owner` and returns at once; `closed`
// runs when the user has closed it.
HelpWindow* openHelp(QWidget* owner, std::function<void()> closed);

} // namespace lm::ui
