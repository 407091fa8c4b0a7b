// libFuzzer target for the readers of the settings files, engines.txt and
// mirtal.txt: any bytes give hosts the checks can put after "http://" and a
// delay, never a crash. The first byte picks the file.
#include "app/settings.h"
#include "text/gbk_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// A host the engines' addresses can carry: no blank, slash, '#' or '='.
bool usableHost(const std::string& host) {
    return !host.empty() && host.find_first_of(" \t\r\n/#=?@") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const lm::app::EnginesFile engines = lm::app::parseEngineHosts(file);
        int previous = 0;
        for (const auto& line : engines.unusable) {
            require(line.number > previous); // each line named once, in order
            previous = line.number;
        }
        for (const std::string* host : {&engines.hosts.baidu, &engines.hosts.google,
                                        &engines.hosts.soso, &engines.hosts.yahoo}) {
            require(usableHost(*host));
            // What was read reads back the same, as a line of its own.
            const auto again = lm::app::parseEngineHosts("yahoo=" + *host + "\n");
            require(again.unusable.empty() && again.hosts.yahoo == *host);
        }
        return 0;
    }
    const std::string delay = lm::app::delayTextOf(file);
    require(delay.size() <= file.size() && file.substr(0, delay.size()) == delay);
    require(delay.find('\0') == std::string::npos && delay.find('\x1A') == std::string::npos);
    static_cast<void>(lm::text::textToInteger(delay)); // any text is a number, 0 at worst
    return 0;
}
