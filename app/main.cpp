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
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Usage = R"(Usage: linkmonitor [--data DIR] [OPTION]
Watches the link partners kept in the table file data.txt of its data folder.
Without an option it opens its window.

  --data DIR    keep the table and the settings files in DIR instead of the
                usual data folder (see below); DIR is created when missing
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
)";

constexpr std::string_view Diagnostics = R"(
Diagnostics:
  --first-paint      open the window, print "first-paint" once it has been
                     painted, and end
  --screenshots DIR  save pictures of the windows into DIR, and end
)";

// The data-folder rule, with the install location filled in.
std::string dataFolderHelp() {
    return "\nData folder:\n"
           "  Without --data, the program installed in " +
           lm::app::installedBinDir().string() +
           " keeps its files in\n"
           "  $XDG_DATA_HOME/linkmonitor/data, or in ~/.local/share/linkmonitor/data\n"
           "  when XDG_DATA_HOME is not set; run from anywhere else, a build folder or\n"
           "  a copied folder, it keeps them in data/ beside the executable. --print\n"
           "  and --update-all name the folder on standard error when it is not beside\n"
           "  the executable.\n";
}

// The options of one run. Errors name the option, so that a typing slip in a
// crontab line is found from the message alone.
struct CommandLine {
    std::string mode; // empty: the window
    std::filesystem::path screenshotFolder;
    std::filesystem::path dataFolder; // as given; empty without --data
    std::string error;
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine c;
    bool dataGiven = false;
    for (int i = 1; i < argc && c.error.empty(); ++i) {
        const std::string arg = argv[i];
        const bool takesFolder = arg == "--data" || arg == "--screenshots";
        const bool isMode = takesFolder ? arg == "--screenshots"
                                        : arg == "--print" || arg == "--update-all" ||
                                              arg == "--help" || arg == "--first-paint";
        if (!takesFolder && !isMode) {
            c.error =
                (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg + "'";
            break;
        }
        if (takesFolder && (i + 1 >= argc || *argv[i + 1] == '\0')) {
            c.error = "option '" + arg + "' needs a folder";
            break;
        }
        if (arg == "--data") {
            if (dataGiven) c.error = "option '--data' is given twice";
            dataGiven = true;
            c.dataFolder = argv[++i];
            continue;
        }
        if (c.mode == arg) {
            c.error = "option '" + arg + "' is given twice";
        } else if (!c.mode.empty()) {
            c.error = "options '" + c.mode + "' and '" + arg + "' cannot be used together";
        }
        c.mode = arg;
        if (arg == "--screenshots") c.screenshotFolder = argv[++i];
    }
    return c;
}

int printTable(const lm::app::Paths& paths) {
    lm::table::LinkTable table;
    lm::app::Settings settings(paths);
    // Only reads: no lock, so that it works beside a running window.
    const auto folder = settings.openFolder(lm::app::FolderAccess::Reader);
    lm::app::printStartupNote(folder.problem);
    lm::app::startTable(settings, table);
    std::cout << lm::app::tableAsCsv(table) << std::flush;
    return std::cout ? 0 : 1;
}

// The update-all procedure on this thread, the same code as the window's
// button. No other thread runs, so the process can end normally.
int updateAll(const lm::app::Paths& paths) {
    lm::table::LinkTable table;
    lm::app::Settings settings(paths);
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

    const CommandLine command = parseCommandLine(argc, argv);
    if (!command.error.empty()) {
        std::cerr << "linkmonitor: " << command.error << "; see --help\n";
        return 2;
    }
    if (command.mode == "--help") {
        std::cout << Usage << dataFolderHelp() << Diagnostics;
        return 0;
    }

    // A relative folder is taken from where the program was started.
    lm::app::DataFolder data{startedIn / command.dataFolder, false};
    if (command.dataFolder.empty()) data = lm::app::defaultDataFolder(lm::app::installedBinDir());
    if (data.path.empty()) {
        std::cerr << "linkmonitor: no home folder to keep the data in; name a folder with "
                     "--data DIR\n";
        return 1;
    }
    const lm::app::Paths paths = lm::app::Paths::in(data.path);

    lm::app::WindowOptions window;
    window.dataFolder = data.path;
    if (command.mode.empty()) return lm::app::runWindowMode(1, argv, window);
    if (command.mode == "--first-paint") {
        window.quitAfterFirstPaint = true;
        return lm::app::runWindowMode(1, argv, window);
    }
    if (command.mode == "--screenshots") {
        window.screenshotFolder = startedIn / command.screenshotFolder;
        return lm::app::runWindowMode(1, argv, window);
    }
    if (!data.besideExecutable)
        std::cerr << "linkmonitor: data folder " << data.path.string() << '\n';
    if (command.mode == "--update-all") {
        lm::checks::initFetchLibrary(); // before any thread starts
        return updateAll(paths);
    }
    return printTable(paths);
}
