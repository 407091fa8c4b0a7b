// The channels that go over the network, made from monitor.ini's settings:
// the e-mail (libcurl's SMTP, STARTTLS or smtps) and the webhook (an HTTP
// POST of the digest's JSON).
#pragma once

#include "alerts/channel.h"
#include "alerts/monitor_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace lm::alerts {

// The mail channel when mail_to, mail_from and smtp are all set, the webhook
// channel when webhook is set; a channel half set up is not made and
// `problems` (when given) gets a line (UTF-8, English) saying what it lacks.
std::vector<std::unique_ptr<AlertChannel>>
networkChannels(const MonitorSettings& settings, std::vector<std::string>* problems = nullptr);

} // namespace lm::alerts
