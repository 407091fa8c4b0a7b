// Start-up: the data folder, the backup, the delay setting, the engine hosts
// and the loaded link table.
#pragma once

#include "app/paths.h"
#include "checks/engine_hosts.h"
#include "table/link_table.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace lm::app {

struct StartupReport {
    std::string status;    // GBK text for the status line
    std::string tableNote; // UTF-8 note about an unreadable table file, or empty
};

class Settings {
  public:
    explicit Settings(Paths paths);

    // The start-up sequence: creates data/ when missing, backs up the table
    // file, reads the delay and the engine hosts, loads the table and lays
    // out its columns. A table file that exists but cannot be read is copied
    // aside under a name no later start or save reuses, so that the empty
    // table's next save cannot make it disappear.
    StartupReport start(table::LinkTable& table);

    const Paths& paths() const { return paths_; }

    // The delay file's text as read at start-up (GBK), for the delay selector.
    const std::string& delayText() const { return delayText_; }
    // Rewrites the delay file with exactly `text`; the delay follows even
    // when the file cannot be written.
    bool setDelay(std::string_view text);
    // Milliseconds; read by workers at every pause.
    std::int32_t delay() const { return delay_.load(); }

    const checks::EngineHosts& engineHosts() const { return engineHosts_; }

  private:
    Paths paths_;
    std::string delayText_;
    std::atomic<std::int32_t> delay_{0};
    checks::EngineHosts engineHosts_;
};

// Reads `name=host[:port]` lines for baidu, google, soso and yahoo; `#`
// comments, blank and malformed lines are ignored.
checks::EngineHosts parseEngineHosts(std::string_view fileText);

} // namespace lm::app
