/*
 * Hands the settings and the problem list straight to alerts::networkChannels and returns its
 * channels.
 */
#include "app/alert_channels.h"

#include "alerts/network_channels.h"

namespace lm::app {

std::vector<std::unique_ptr<alerts::AlertChannel>>
alertChannels(const alerts::MonitorSettings& settings, std::vector<std::string>* problems) {
    return alerts::networkChannels(settings, problems);
}

} // namespace lm::app
