// The channels a run's news goes to, made from monitor.ini's settings in one
// place for the window and the command line alike.
#pragma once

#include "alerts/channel.h"
#include "alerts/monitor_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace lm::app {

// The e-mail and webhook channels the settings set up; `problems` (when
// given) gets a line (UTF-8, English) for each channel half set up.
std::vector<std::unique_ptr<alerts::AlertChannel>>
alertChannels(const alerts::MonitorSettings& settings, std::vector<std::string>* problems);

} // namespace lm::app
