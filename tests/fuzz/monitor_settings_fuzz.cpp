// libFuzzer target for the reader and writer of monitor.ini: any bytes give
// settings and problems in line order, never a crash; what the writer makes
// of them reads back as the same settings, with no problem when written
// fresh, and writing it again changes nothing.
#include "alerts/monitor_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool keepsPassword(const lm::alerts::MonitorFileText& file) {
    for (const auto& problem : file.problems)
        if (problem.text.find("a password is never kept") != std::string::npos) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const lm::alerts::MonitorFileText file = lm::alerts::parseMonitorFile(input);
    int previous = 0;
    for (const auto& problem : file.problems) {
        require(problem.line > previous); // each line named once at most, in order
        previous = problem.line;
    }
    const auto& settings = file.settings;
    require(!settings.dailyAt || (*settings.dailyAt >= 0 && *settings.dailyAt < 24 * 60));

    const std::string written = lm::alerts::monitorFileText(settings, input);
    const lm::alerts::MonitorFileText again = lm::alerts::parseMonitorFile(written);
    require(again.settings == settings);
    require(!keepsPassword(again));
    require(lm::alerts::monitorFileText(settings, written) == written);

    const std::string fresh = lm::alerts::monitorFileText(settings, "");
    const lm::alerts::MonitorFileText fromFresh = lm::alerts::parseMonitorFile(fresh);
    require(fromFresh.problems.empty() && fromFresh.settings == settings);
    return 0;
}
