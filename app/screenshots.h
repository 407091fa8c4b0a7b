// Pictures of the windows for the documentation, taken by the running
// program (linkmonitor --screenshots, which `make screenshots` runs under
// Xvfb over the sample table): a unit of its own, as it is a script of
// timed steps through the window rather than part of running it.
#pragma once

#include "table/link_table.h"
#include "ui/main_window.h"

#include <filesystem>

namespace lm::app {

// Saves into `folder`, a PNG file each, the main window with a focus cell, a
// balloon tip over it, the help window, the tip of a link cell the link audit
// disagrees with (row 3 of the sample), that row's menu from a right click,
// its check details opened from the menu, the summary after an update, the
// find bar, the box after an import and the guide; then ends the process, with 1 when
// a picture could not be taken or saved.
void takeScreenshots(ui::MainWindow& window, table::LinkTable& table,
                     const std::filesystem::path& folder);

} // namespace lm::app
