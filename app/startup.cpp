/*
 * Runs the start-up shared by every mode: the settings files are read first, then the table is
 * loaded as the folder access allows, and the settings' GBK status notes, followed by the
 * caller's, are appended to the table's status text. startTable prints the table note and each
 * settings note on standard error. workerContext ties the workers to the table, the settings and
 * the feedback.
 */
#include "app/startup.h"

#include "app/csv.h"
#include "text/codec.h"

#include <iostream>
#include <utility>

namespace lm::app {

void printStartupNote(const std::string& note) {
    // Notes name files and quote lines of the user's files.
    if (!note.empty())
        std::cerr << "linkmonitor: " << safeText(note, SafeFor::Terminal) << std::endl;
}

StartupReport startUp(Settings& settings, table::LinkTable& table,
                      const std::vector<std::string>& moreStatusNotes) {
    SettingsFilesRead settingsRead = settings.readFiles();
    StartupReport report{loadTableAtStart(settings.paths(), settings.access(), table),
                         std::move(settingsRead.notes)};
    std::vector<std::string>& statusNotes = settingsRead.statusNotes;
    statusNotes.insert(statusNotes.end(), moreStatusNotes.begin(), moreStatusNotes.end());
    // Notes join in full-width brackets after the table's status, e.g. "软件启动完成！" with notes A and
    // B becomes "软件启动完成！（A；B）"; with none the status is left as it was.
    for (std::size_t i = 0; i < statusNotes.size(); ++i)
        report.status += (i == 0 ? text::gbk("（") : text::gbk("；")) + statusNotes[i];
    if (!statusNotes.empty()) report.status += text::gbk("）");
    return report;
}

StartupReport startTable(Settings& settings, table::LinkTable& table,
                         const std::vector<std::string>& moreStatusNotes) {
    StartupReport report = startUp(settings, table, moreStatusNotes);
    printStartupNote(report.tableNote);
    for (const std::string& note : report.settingsNotes)
        printStartupNote(note);
    return report;
}

checks::WorkerContext workerContext(table::LinkTable& table, Settings& settings,
                                    checks::UserFeedback& feedback,
                                    checks::CheckRecorder* recorder) {
    // The lambda keeps a pointer, not a value, so each pause reads the current atomic delay and
    // sees a later setDelay; the settings must outlive every worker.
    Settings* const delaySource = &settings;
    return checks::WorkerContext{table,
                                 settings.paths().tableFile,
                                 settings.engineHosts(),
                                 [delaySource] { return delaySource->delay(); },
                                 feedback,
                                 recorder};
}

} // namespace lm::app
