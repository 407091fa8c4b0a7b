// The program behind the main window: its settings, the link table, and the
// checks' workers.
#pragma once

#include "app/settings.h"
#include "app/table_startup.h"
#include "checks/workers.h"
#include "history/check_store.h"
#include "history/recorder_thread.h"

#include "table/link_table.h"
#include "ui/program.h"
#include <atomic>
#include <memory>

namespace lm::app {

class WindowProgram final : public ui::Program {
  public:
    // `table` and `settings` outlive every worker: the program keeps them
    // until the process ends.
    WindowProgram(table::LinkTable& table, Settings& settings);
    // Records still waiting are kept as it ends; their notices go nowhere.
    ~WindowProgram() override;

    std::string start() override;
    bool backupRestorable() const override { return backupRestorable_; }
    std::vector<BackupChoice> restorableBackups() const override;
    bool restoreBackup(std::size_t choice) override;
    std::string delayText() const override;
    void setDelay(std::string_view text) override;
    bool saveTable() override;
    void startUpdateSelected(checks::UserFeedback& feedback) override;
    void startUpdateAll(checks::UserFeedback& feedback) override;
    void stopUpdates() override { stop_.request(); }
    bool updatesUnderWay() const override { return !workers_.expired(); }
    void finish() override;
    bool exportCsv(const std::filesystem::path& file) override;

    // What start() found that the status line is too narrow for (UTF-8):
    // an unreadable table file; empty when nothing.
    const std::string& startupNotice() const { return startupNotice_; }
    // What opening the check store found (a damaged file moved aside, a
    // store that cannot be opened), also said on standard error; empty when
    // nothing.
    const std::string& storeNotice() const { return storeNotice_; }
    // finish() has run: the workers show nothing more and save nothing.
    bool finished() const { return shutdown_.begun(); }
    // The store the workers record into, or null; the window reads it too.
    const history::CheckStore* checkStore() const override { return store_.get(); }

  private:
    checks::WorkerContext context(checks::UserFeedback& feedback) const;
    // The store's notices while workers record go to the feedback of the
    // update started last (the window's, the same every time).
    void tellRecordingFailed(const std::string& notice) const;

    table::LinkTable& table_;
    Settings& settings_;
    // Before the store and its recorder, which may still tell it a notice
    // while they end.
    mutable std::atomic<checks::UserFeedback*> runFeedback_{nullptr};
    std::string startupNotice_;
    bool backupRestorable_ = false;
    std::vector<BackupCopy> restorable_;
    std::unique_ptr<history::CheckStore> store_;
    // Reads the audits and writes the store off the workers' threads.
    std::unique_ptr<history::RecorderThread> recorder_;
    std::string storeNotice_;
    // Watched by every worker this program starts; kept, like the table,
    // until the process ends.
    checks::Shutdown shutdown_;
    checks::UpdateStop stop_;
    // Alive while a worker holds its context (WorkerContext::lifetime).
    mutable std::weak_ptr<const void> workers_;
};

} // namespace lm::app
