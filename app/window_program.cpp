#include "app/window_program.h"

#include "app/csv.h"
#include "app/startup.h"
#include "table/file_io.h"

namespace lm::app {

WindowProgram::WindowProgram(table::LinkTable& table, Settings& settings)
    : Program(table), table_(table), settings_(settings) {}

WindowProgram::~WindowProgram() {
    runFeedback_ = nullptr;
}

std::string WindowProgram::start() {
    const StartupReport report = startTable(settings_, table_);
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
    static_cast<void>(checks::startUpdateAllWorker(context(feedback)));
}

bool WindowProgram::exportCsv(const std::filesystem::path& file) {
    return table::writeFileAtomically(file, CsvByteOrderMark + tableAsCsv(table_));
}

void WindowProgram::finish() {
    shutdown_.begin(table_);
}

} // namespace lm::app
