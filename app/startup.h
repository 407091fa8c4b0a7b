// Start-up glue shared by every way the program runs (window, --print,
// --update-all): the settings files read, the table's start-up, their notes
// on standard error, and the context the workers run in.
#pragma once

#include "app/settings.h"
#include "app/table_startup.h"
#include "checks/user_feedback.h"
#include "checks/workers.h"
#include "table/link_table.h"

#include <string>
#include <vector>

namespace lm::app {

// The exit code of a run without a window whose table file did not load.
constexpr int ExitTableUnreadable = 5;
// The exit code of any mode that found another program using the data folder.
constexpr int ExitFolderInUse = 2;

// "linkmonitor: " + `note` (UTF-8, made safe for the terminal) on standard
// error; nothing for an empty note.
void printStartupNote(const std::string& note);

// What the start-up found: the table's start-up, and what the settings
// files could not give, a line each for standard error (UTF-8), which the
// status line names too.
struct StartupReport : TableStartup {
    std::vector<std::string> settingsNotes;
};

// The start-up sequence: the settings files read (Settings::readFiles), then
// the table started (loadTableAtStart) as the settings' folder access allows;
// the status line's text names what the settings files could not give, and
// after them `moreStatusNotes` (GBK), such as monitor.ini's.
StartupReport startUp(Settings& settings, table::LinkTable& table,
                      const std::vector<std::string>& moreStatusNotes = {});

// startUp(settings, table, …), its table and settings notes printed.
StartupReport startTable(Settings& settings, table::LinkTable& table,
                         const std::vector<std::string>& moreStatusNotes = {});

// The workers' context over `table` and `settings`: the table file, the
// engine hosts and the delay as the settings hold them at every pause, and
// the recorder of the checks' facts (none when null). All must outlive every
// worker.
checks::WorkerContext workerContext(table::LinkTable& table, Settings& settings,
                                    checks::UserFeedback& feedback,
                                    checks::CheckRecorder* recorder = nullptr);

} // namespace lm::app
