// Fetching one web page over HTTP(S) with the program's fixed request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace lm::checks {

// Bounds that keep a slow or hostile partner site from holding a worker or
// exhausting memory. The defaults are the program's real figures; tests may
// shorten the time-outs.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{20'000};
    std::chrono::milliseconds stallTimeout{60'000}; // no byte for this long ends the fetch
    long maxRedirects = 10;
    std::size_t maxBodyBytes = 32u << 20;
};

// Once, in main, before any thread starts (libcurl's global set-up).
void initFetchLibrary();

FetchLimits fetchLimits();
void setFetchLimits(const FetchLimits& limits);

// GETs `address` as written (no percent-encoding) and returns the response
// body whatever the status, or the bytes received before a failure. Empty for
// an empty or unsplittable address, a scheme other than http/https, or a
// failure before any body byte arrived.
std::string fetchPage(std::string_view address);

// The bytes of a fetched body before its first NUL.
std::string_view pageText(std::string_view body);

} // namespace lm::checks
