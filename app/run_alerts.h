// The end of an update run as the monitor sees it, for the window and
// --update-all alike: a complete update of all rows is the day's update, and
// the run's news goes to the alert channels of monitor.ini, after what
// waits in their outboxes.
#pragma once

#include "alerts/channel.h"
#include "alerts/dispatch.h"
#include "alerts/monitor_settings.h"
#include "history/check_store.h"
#include "history/run_findings.h"
#include "table/link_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lm::app {

// After an update run that began when the store's last run was
// `runsBefore` and ended at `endedAtMs` (milliseconds since 1970): records
// the day's update when `complete` (all rows, not stopped), then composes
// the digest of `findings` and sends it with what waits through the
// channels `settings` set up, with the desktop channel `desktop` gives
// (asked only when there is news and the settings want desktop notices; it
// may give none). A run without news and empty outboxes makes no channel and
// sends nothing. `reports` (when given) gets what each channel did. Returns
// the lines (UTF-8, without "linkmonitor: ") standard error gets: channels half set up and messages
// that did not arrive.
std::vector<std::string> endOfRunAlerts(history::CheckStore& store,
                                        const history::RunFindings& findings,
                                        const table::LinkTable& table, std::int64_t runsBefore,
                                        bool complete, std::int64_t endedAtMs,
                                        const alerts::MonitorSettings& settings,
                                        const std::function<alerts::AlertChannel*()>& desktop = {},
                                        std::vector<alerts::ChannelReport>* reports = nullptr);

// The status line's short word (GBK) of the channels whose message did not
// arrive, e.g. "提醒没有送达：邮件（1 条待发）"; empty when every one arrived or
// its service was not there.
std::string deliveryStatus(const std::vector<alerts::ChannelReport>& reports);

// The lines standard error gets of what reading monitor.ini found: why it
// was not used, or each line that was not (UTF-8, without "linkmonitor: ").
std::vector<std::string> monitorFileLines(const alerts::MonitorFileRead& read);

// Milliseconds since 1970 now, by the system clock.
std::int64_t nowMs();

} // namespace lm::app
