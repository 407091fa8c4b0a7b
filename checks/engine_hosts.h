// The four search engines the checks ask: their names and their host names
// (host or host:port).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace lm::checks {

// The engines by the names engines.txt, the store, the changes and the
// report give them, in the order their counts are listed everywhere.
inline constexpr std::array<const char*, 4> EngineCodes = {"baidu", "google", "soso", "yahoo"};

// EngineCodes[index]; "" past the last.
inline const char* engineCode(std::size_t index) {
    return index < EngineCodes.size() ? EngineCodes[index] : "";
}

struct EngineHosts {
    std::string baidu = "www.baidu.com";
    std::string google = "www.google.com.hk";
    std::string soso = "www.soso.com";
    std::string yahoo = "sitemap.cn.yahoo.com";

    // The host of the engine EngineCodes[index] names.
    std::string& host(std::size_t index) {
        const std::array<std::string*, EngineCodes.size()> hosts = {&baidu, &google, &soso, &yahoo};
        return *hosts.at(index);
    }
};

} // namespace lm::checks
