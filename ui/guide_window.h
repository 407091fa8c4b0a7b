// The guide to what the help window does not cover: the row menu and the
// details, the marks, the summary, find, import, paste and export, stop and
// undo, backups, alerts and the schedule; a short section each, in Chinese,
// with pictures of the windows.
#pragma once

#include <QWidget>

namespace lm::ui {

// Opens the guide beside `owner` (a window of its own, not modal) and
// returns it; it is deleted when closed.
QWidget* openGuide(QWidget* owner);

} // namespace lm::ui
