// What the main window asks of the program around it: start-up, the delay
// setting, the user's changes to the table, the two background updates and
// shutdown. The program implements it with its settings and the checks'
// workers; tests implement it with fakes.
#pragma once

#include "alerts/channel.h"
#include "alerts/dispatch.h"
#include "alerts/monitor_settings.h"
#include "checks/user_feedback.h"
#include "history/check_store.h"
#include "table/link_table.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::ui {

class Program {
  public:
    explicit Program(table::LinkTable& table) : table_(table) {}
    virtual ~Program() = default;

    // The user's actions on the table. A user change is saved at once: each
    // action makes its change and then saves the table.
    enum class Saved { Yes, Failed };
    // Adds a partner row.
    Saved addRow();
    // Deletes the row of the focus cell; nothing when no cell has the focus.
    enum class Deleted { Yes, NotSaved, NoRow };
    Deleted deleteFocusRow();
    // Puts the row deleted last back at its place with its cells and saves;
    // deletes in a row are undone one by one, latest first. Possible until
    // any other change of the user's.
    enum class Undone { Yes, NotSaved, Nothing };
    Undone undoDelete();
    bool canUndoDelete() const { return !deleted_.empty(); }
    // The table view has stored a cell edit, emptied a cell or a row height
    // or column width was dragged; or rows were imported. Ends what
    // undoDelete() can undo.
    Saved saveUserChange();

    // The start-up sequence (backup, delay, table, column layout); returns
    // the first status text (GBK). Runs once, before the window is shown.
    virtual std::string start() = 0;
    // Whether start() found the table file unreadable and a backup that
    // loads, which restoreBackup() makes the table.
    virtual bool backupRestorable() const { return false; }
    // The backups a restore can choose from, newest first: a name (UTF-8)
    // and the partner rows each holds.
    struct BackupChoice {
        std::string name;
        int rows = 0;
        std::filesystem::path file; // where it lies, for its time
    };
    virtual std::vector<BackupChoice> restorableBackups() const { return {}; }
    // Loads backup `choice` of restorableBackups() as the table and saves it
    // as the table file; false when it did not load or was not saved.
    virtual bool restoreBackup(std::size_t /*choice*/) { return false; }
    // The delay file's text as read at start-up (GBK).
    virtual std::string delayText() const = 0;
    // Rewrites the delay file with `text` (GBK) and changes the delay.
    virtual void setDelay(std::string_view text) = 0;
    // Saves the link table to the table file; false when it was not written.
    virtual bool saveTable() = 0;
    // Start a worker and return at once; the worker reports through `feedback`.
    virtual void startUpdateSelected(checks::UserFeedback& feedback) = 0;
    virtual void startUpdateAll(checks::UserFeedback& feedback) = 0;
    // Stops every update under way after its check under way.
    virtual void stopUpdates() {}
    // Whether a worker this program started is still running.
    virtual bool updatesUnderWay() const { return false; }
    // Shutdown: workers show nothing more and start no new save; returns once
    // a save under way has completed.
    virtual void finish() = 0;
    // Writes the table as CSV with a UTF-8 byte-order mark, so that
    // spreadsheets read its Chinese; false when the file was not written.
    virtual bool exportCsv(const std::filesystem::path&) { return false; }
    // The store of the checks' facts, which the window reads for its tips,
    // marks and details window; null when there is none.
    virtual const history::CheckStore* checkStore() const { return nullptr; }

    // monitor.ini: how the monitor runs by itself and whom it tells. Read
    // anew at each call, so the window follows what the user wrote.
    virtual alerts::MonitorFileRead readMonitorSettings() const { return {}; }
    // Writes monitor.ini (private to its owner); false and `problem` when
    // it was not written.
    [[nodiscard]] virtual bool writeMonitorSettings(const alerts::MonitorSettings&,
                                                    std::string* problem) {
        if (problem != nullptr) *problem = "no settings file";
        return false;
    }
    // The alert channels `settings` make that go over the network (e-mail,
    // webhook); `problems` gets a line for each one half set up.
    virtual std::vector<std::unique_ptr<alerts::AlertChannel>>
    networkChannels(const alerts::MonitorSettings&, std::vector<std::string>* /*problems*/) {
        return {};
    }
    // Sends what waits in the outboxes of monitor.ini's channels; any
    // thread, returns within the channels' time limits.
    virtual std::vector<alerts::ChannelReport> sendWaitingAlerts() { return {}; }
    // The day's update at `nowMs` (milliseconds since 1970): whether it is
    // due, and when it falls due next; never without a daily time.
    virtual bool dayUpdateDue(std::int64_t /*nowMs*/) const { return false; }
    virtual std::optional<std::int64_t> nextDayUpdateMs(std::int64_t /*nowMs*/) const {
        return std::nullopt;
    }
    // The window's desktop channel, which the news of the window's runs
    // also goes to; null when the window has none (any more).
    virtual void setDesktopChannel(alerts::AlertChannel* /*channel*/) {}

  private:
    Saved save() { return saveTable() ? Saved::Yes : Saved::Failed; }

    table::LinkTable& table_;
    std::vector<table::LinkTable::DeletedRow> deleted_; // latest last
};

} // namespace lm::ui
