// The program with its window.
#pragma once

#include <filesystem>

namespace lm::app {

struct WindowOptions {
    // The folder of the table file and the settings files.
    std::filesystem::path dataFolder;
    // Diagnostics: print "first-paint" when the main window has first been
    // painted, and end at once.
    bool quitAfterFirstPaint = false;
    // Diagnostics: save pictures of the main window, a balloon tip and the
    // help window into this folder, and end.
    std::filesystem::path screenshotFolder;
};

// Returns only when the window cannot be shown (non-zero); otherwise the
// process ends when the main window closes.
int runWindowMode(int argc, char** argv, const WindowOptions& options);

} // namespace lm::app
