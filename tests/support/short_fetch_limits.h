// Fetch limits short enough that a hostile or slow partner costs a test well
// under a second instead of minutes, without changing what a test proves.
#pragma once

#include "net/fetch.h"

#include <chrono>

namespace lm::testsupport {

inline net::FetchLimits shortFetchLimits() {
    using namespace std::chrono_literals;
    net::FetchLimits limits;
    limits.connectTimeout = 5s;
    limits.stallTimeout = 300ms;
    limits.lowSpeedBytes = 100;
    limits.lowSpeedWindow = 300ms;
    limits.totalTimeout = 20s;
    limits.maxBodyBytes = 1 << 20;
    return limits;
}

} // namespace lm::testsupport
