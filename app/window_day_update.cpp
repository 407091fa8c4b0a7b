// The end of the window's update of all rows, beyond what the window shows:
// a run that was not stopped is the day's update, and the run's news goes
// to the alert channels of monitor.ini.
#include "app/window_program.h"

#include "alerts/monitor_settings.h"
#include "app/run_alerts.h"
#include "app/startup.h"
#include "history/run_findings.h"

#include <utility>

namespace lm::app {
namespace {

// The window's feedback, passed on as it is; at the run's end, once the
// window has it, the day's update is recorded and the news sent, on the
// worker's thread, so the window never waits for a mail server.
class UpdateAllFeedback final : public checks::UserFeedback {
  public:
    UpdateAllFeedback(checks::UserFeedback& window, const table::LinkTable& table,
                      history::CheckStore* store, const std::filesystem::path& dataDir,
                      const checks::Shutdown& shutdown, const checks::UpdateStop& stop,
                      const std::atomic<alerts::AlertChannel*>& desktop)
        : window_(window), table_(table), store_(store), dataDir_(dataDir), shutdown_(shutdown),
          stop_(stop), desktop_(desktop), stopsSeen_(stop.requests()),
          runsBefore_(store != nullptr ? store->lastRun() : 0) {}

    // The worker's last status after the run's end ("全部更新完成") comes
    // first; a word of alerts that did not arrive follows it. Nothing of this
    // object is touched once the window has shown a text: the window may be
    // closed, and this object gone, as soon as it has.
    void showStatus(std::string_view text) override {
        checks::UserFeedback& window = window_;
        const std::string delivery = std::exchange(deliveryStatus_, {});
        window.showStatus(text);
        if (!delivery.empty()) window.showStatus(delivery);
    }
    void showMessage(std::string_view text, std::string_view title) override {
        window_.showMessage(text, title);
    }
    void saveFailed(const std::filesystem::path& file, const std::error_code& error) override {
        window_.saveFailed(file, error);
    }
    void recordingFailed(std::string_view notice) override { window_.recordingFailed(notice); }
    void rowDone(const checks::RunEnd::Row& row) override { window_.rowDone(row); }
    void showProgress(int done, int total) override { window_.showProgress(done, total); }

    void runEnded(const checks::RunEnd& run) override {
        window_.runEnded(run);
        if (store_ == nullptr || shutdown_.begun()) return;
        const bool complete = stop_.requests() == stopsSeen_;
        const history::RunFindings findings =
            history::runFindings(table_, store_, run, runsBefore_);
        // Read at every run's end: the user may have changed it meanwhile.
        const alerts::MonitorFileRead monitor =
            alerts::readMonitorFile(alerts::monitorFilePath(dataDir_));
        std::vector<alerts::ChannelReport> reports;
        for (const std::string& line : endOfRunAlerts(
                 *store_, findings, table_, runsBefore_, complete, nowMs(), monitor.file.settings,
                 [this] { return desktop_.load(); }, &reports))
            printStartupNote(line);
        deliveryStatus_ = deliveryStatus(reports);
    }

  private:
    checks::UserFeedback& window_;
    const table::LinkTable& table_;
    history::CheckStore* store_;
    std::filesystem::path dataDir_;
    const checks::Shutdown& shutdown_;
    const checks::UpdateStop& stop_;
    const std::atomic<alerts::AlertChannel*>& desktop_; // the window's, while it is there
    std::uint32_t stopsSeen_;
    std::int64_t runsBefore_;
    std::string deliveryStatus_; // GBK; the worker's thread only
};

} // namespace

checks::UserFeedback& WindowProgram::updateAllFeedback(checks::UserFeedback& window) {
    updateAllFeedbacks_.push_back(std::make_unique<UpdateAllFeedback>(
        window, table_, store_.get(), settings_.paths().dataDir, shutdown_, stop_, desktop_));
    return *updateAllFeedbacks_.back();
}

} // namespace lm::app
