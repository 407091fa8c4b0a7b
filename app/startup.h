// Start-up glue shared by every way the program runs (window, --print,
// --update-all): the table's start-up with its note on standard error, and
// the context the workers run in.
#pragma once

#include "app/settings.h"
#include "checks/user_feedback.h"
#include "checks/workers.h"
#include "table/link_table.h"

#include <string>

namespace lm::app {

// The exit code of a run without a window whose table file did not load.
constexpr int ExitTableUnreadable = 5;

// "linkmonitor: " + `note` (UTF-8, made safe for the terminal) on standard
// error; nothing for an empty note.
void printStartupNote(const std::string& note);

// settings.start(table), its table and settings notes printed.
StartupReport startTable(Settings& settings, table::LinkTable& table);

// The workers' context over `table` and `settings`: the table file, the
// engine hosts and the delay as the settings hold them at every pause, and
// the recorder of the checks' facts (none when null). All must outlive every
// worker.
checks::WorkerContext workerContext(table::LinkTable& table, Settings& settings,
                                    checks::UserFeedback& feedback,
                                    checks::CheckRecorder* recorder = nullptr);

} // namespace lm::app
