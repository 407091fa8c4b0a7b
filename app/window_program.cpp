#include "app/window_program.h"

#include "alerts/dispatch.h"
#include "alerts/monitor_settings.h"
#include "alerts/network_channels.h"
#include "alerts/schedule.h"
#include "app/csv.h"
#include "app/run_alerts.h"
#include "app/startup.h"
#include "table/file_io.h"

#include <chrono>

namespace lm::app {

WindowProgram::WindowProgram(table::LinkTable& table, Settings& settings)
    : Program(table), table_(table), settings_(settings) {}

WindowProgram::~WindowProgram() {
    runFeedback_ = nullptr;
}

std::string WindowProgram::start() {
    // What monitor.ini holds that cannot be used is said as the other
    // settings files' problems are: each line on standard error, and in
    // short on the status line.
    const alerts::MonitorFileRead monitor = readMonitorSettings();
    std::vector<std::string> monitorNote;
    if (!monitor.statusNote.empty()) monitorNote.push_back(monitor.statusNote);
    const StartupReport report = startTable(settings_, table_, monitorNote);
    for (const std::string& line : monitorFileLines(monitor))
        printStartupNote(line);
    startupNotice_ = report.tableNotice;
    backupRestorable_ = report.backupRestorable;
    restorable_ = report.restorable;
    // The check of the store's every page would hold the first paint for a
    // second on a store of years; it runs beside the window instead, and
    // damage it finds is moved aside as damage a write meets is.
    auto opened = history::CheckStore::openForWriting(
        history::checkStoreFile(settings_.paths().dataDir), history::CheckStore::PageCheck::Later);
    store_ = std::move(opened.store);
    if (store_) {
        store_->onNotice = [this](const std::string& notice) { tellRecordingFailed(notice); };
        recorder_ = std::make_unique<history::RecorderThread>(*store_);
        store_->checkPagesInBackground();
    }
    storeNotice_ = std::move(opened.notice);
    printStartupNote(storeNotice_);
    return report.status;
}

std::vector<ui::Program::BackupChoice> WindowProgram::restorableBackups() const {
    std::vector<BackupChoice> choices;
    if (!backupRestorable_) return choices;
    for (const BackupCopy& copy : restorable_)
        choices.push_back({copy.name, copy.rows, copy.file});
    return choices;
}

bool WindowProgram::restoreBackup(std::size_t choice) {
    if (!backupRestorable_ || choice >= restorable_.size()) return false;
    backupRestorable_ = false;
    return app::restoreBackup(settings_.paths(), table_, restorable_[choice].file);
}

std::string WindowProgram::delayText() const {
    return settings_.delayText();
}

void WindowProgram::setDelay(std::string_view text) {
    // The delay changes for this run even when its file cannot be written; a
    // folder that cannot be written was reported at start-up.
    static_cast<void>(settings_.setDelay(text));
}

bool WindowProgram::saveTable() {
    return table_.save(settings_.paths().tableFile);
}

void WindowProgram::tellRecordingFailed(const std::string& notice) const {
    checks::UserFeedback* feedback = runFeedback_.load();
    if (feedback != nullptr && !shutdown_.begun()) feedback->recordingFailed(notice);
}

checks::WorkerContext WindowProgram::context(checks::UserFeedback& feedback) const {
    runFeedback_ = &feedback;
    checks::WorkerContext context = workerContext(table_, settings_, feedback, recorder_.get());
    context.shutdown = &shutdown_;
    context.stop = &stop_;
    context.stopsSeen = stop_.requests();
    std::shared_ptr<const void> lifetime = workers_.lock();
    if (!lifetime) workers_ = lifetime = std::make_shared<int>(0);
    context.lifetime = std::move(lifetime);
    return context;
}

// With no thread to be had the button does nothing, as the window shows no
// box for it; the user may click again.
void WindowProgram::startUpdateSelected(checks::UserFeedback& feedback) {
    static_cast<void>(checks::startUpdateSelectedWorker(context(feedback)));
}

void WindowProgram::startUpdateAll(checks::UserFeedback& feedback) {
    static_cast<void>(checks::startUpdateAllWorker(context(updateAllFeedback(feedback))));
}

bool WindowProgram::exportCsv(const std::filesystem::path& file) {
    return table::writeFileAtomically(file, CsvByteOrderMark + tableAsCsv(table_));
}

alerts::MonitorFileRead WindowProgram::readMonitorSettings() const {
    return alerts::readMonitorFile(alerts::monitorFilePath(settings_.paths().dataDir));
}

bool WindowProgram::writeMonitorSettings(const alerts::MonitorSettings& settings,
                                         std::string* problem) {
    return alerts::writeMonitorFile(alerts::monitorFilePath(settings_.paths().dataDir), settings,
                                    problem);
}

std::vector<std::unique_ptr<alerts::AlertChannel>>
WindowProgram::networkChannels(const alerts::MonitorSettings& settings,
                               std::vector<std::string>* problems) {
    return alerts::networkChannels(settings, problems);
}

// A desktop notice is never kept, so only the mail and webhook outboxes
// have anything waiting.
std::vector<alerts::ChannelReport> WindowProgram::sendWaitingAlerts() {
    if (!store_) return {};
    const alerts::MonitorFileRead read = readMonitorSettings();
    const auto channels = alerts::networkChannels(read.file.settings);
    std::vector<alerts::AlertChannel*> sending;
    for (const auto& channel : channels)
        sending.push_back(channel.get());
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return alerts::sendWaiting(*store_, sending, now);
}

std::optional<int> WindowProgram::dailyAt() const {
    return readMonitorSettings().file.settings.dailyAt;
}

std::int64_t WindowProgram::lastDayUpdateEndMs() const {
    return store_ ? store_->lastDayUpdateEndMs().value_or(0) : 0;
}

// The window runs the day's update only at a daily time the user set: a
// window never fetches unasked otherwise.
bool WindowProgram::dayUpdateDue(std::int64_t nowMs) const {
    const std::optional<int> at = dailyAt();
    return at && alerts::dayUpdateDue(at, lastDayUpdateEndMs(), nowMs);
}

std::optional<std::int64_t> WindowProgram::nextDayUpdateMs(std::int64_t nowMs) const {
    const std::optional<int> at = dailyAt();
    if (!at) return std::nullopt;
    return alerts::nextDayUpdateMs(at, lastDayUpdateEndMs(), nowMs);
}

void WindowProgram::finish() {
    shutdown_.begin(table_);
}

} // namespace lm::app
