#include "app/startup.h"

#include "app/csv.h"

#include <iostream>

namespace lm::app {

void printStartupNote(const std::string& note) {
    // Notes name files and quote lines of the user's files.
    if (!note.empty())
        std::cerr << "linkmonitor: " << safeText(note, SafeFor::Terminal) << std::endl;
}

StartupReport startTable(Settings& settings, table::LinkTable& table) {
    StartupReport report = settings.start(table);
    printStartupNote(report.tableNote);
    for (const std::string& note : report.settingsNotes)
        printStartupNote(note);
    return report;
}

checks::WorkerContext workerContext(table::LinkTable& table, Settings& settings,
                                    checks::UserFeedback& feedback,
                                    checks::CheckRecorder* recorder) {
    Settings* const delaySource = &settings;
    return checks::WorkerContext{table,
                                 settings.paths().tableFile,
                                 settings.engineHosts(),
                                 [delaySource] { return delaySource->delay(); },
                                 feedback,
                                 recorder};
}

} // namespace lm::app
