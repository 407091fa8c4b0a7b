// linkmonitor: watches reciprocal links and search-engine counts of link partners.
#include "app/console_feedback.h"
#include "app/csv.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_mode.h"
#include "checks/fetch.h"
#include "checks/workers.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view Usage = R"(Usage: linkmonitor [OPTION]
Watches the link partners kept in data/data.txt beside the program.
Without an option it opens its window.

  --print       start up without a window and print the link table as CSV (UTF-8)
  --update-all  start up without a window and update every partner row, as the
                window's update-all button does: status lines go to standard
                output, messages to standard error (answered OK at once), the
                table is saved after every row and the delay file is honoured;
                exits with 0 once the update is complete, 1 when the table
                could not be saved, 2 when another program is using the
                data folder (nothing is changed), 4 when a page gave no
                answer (its cells were left as they were)
  --help        show this help and exit

Diagnostics:
  --first-paint      open the window, print "first-paint" once it has been
                     painted, and end
  --screenshots DIR  save pictures of the windows into DIR, and end
)";

int printTable() {
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(std::filesystem::current_path()));
    // Only reads: no lock, so that it works beside a running window.
    const auto folder = settings.openFolder(lm::app::FolderAccess::Reader);
    lm::app::printStartupNote(folder.problem);
    lm::app::startTable(settings, table);
    std::cout << lm::app::tableAsCsv(table) << std::flush;
    return std::cout ? 0 : 1;
}

// The update-all procedure on this thread, the same code as the window's
// button. No other thread runs, so the process can end normally.
int updateAll() {
    lm::table::LinkTable table;
    lm::app::Settings settings(lm::app::Paths::under(std::filesystem::current_path()));
    lm::app::ConsoleFeedback feedback(std::cout, std::cerr);
    const auto folder = settings.openFolder(lm::app::FolderAccess::Owner);
    if (folder.inUse) {
        std::cerr << "linkmonitor: " << lm::app::folderInUseNotice(settings.paths().dataDir)
                  << '\n';
        return 2;
    }
    lm::app::printStartupNote(folder.problem);
    feedback.showStatus(lm::app::startTable(settings, table).status);
    const auto outcome = lm::checks::updateAll(lm::app::workerContext(table, settings, feedback));
    if (!outcome.everySaveWritten) return 1;
    return outcome.everyPageAnswered ? 0 : 4;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    const std::filesystem::path startedIn = std::filesystem::current_path(ec);
    // The program's files live beside the executable, wherever it was started from.
    lm::app::enterExecutableDirectory();

    if (!lm::text::codecWorks()) {
        std::cerr << "linkmonitor: this system's iconv cannot convert between UTF-8 and "
                     "GBK/GB18030, so the program could neither show nor keep its Chinese "
                     "texts; install the C library's character set support (on Debian: "
                     "libc6 with its gconv modules)\n";
        return 1;
    }

    const std::string_view option = argc > 1 ? argv[1] : "";
    lm::app::WindowOptions window;
    if (option.empty() && argc == 1) return lm::app::runWindowMode(argc, argv, window);
    if (option == "--first-paint" && argc == 2) {
        window.quitAfterFirstPaint = true;
        return lm::app::runWindowMode(1, argv, window);
    }
    if (option == "--screenshots" && argc == 3) {
        // A relative folder is taken from where the program was started.
        window.screenshotFolder = startedIn / argv[2];
        return lm::app::runWindowMode(1, argv, window);
    }
    if (argc > 2 || (option != "--print" && option != "--update-all" && option != "--help")) {
        std::cerr << "linkmonitor: unknown option; see --help\n";
        return 2;
    }
    if (option == "--help") {
        std::cout << Usage;
        return 0;
    }
    if (option == "--update-all") {
        lm::checks::initFetchLibrary(); // before any thread starts
        return updateAll();
    }
    return printTable();
}
