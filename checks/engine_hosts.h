// Host names (host or host:port) of the four search engines the checks ask.
#pragma once

#include <string>

namespace lm::checks {

struct EngineHosts {
    std::string baidu = "www.baidu.com";
    std::string google = "www.google.com.hk";
    std::string soso = "www.soso.com";
    std::string yahoo = "sitemap.cn.yahoo.com";
};

} // namespace lm::checks
