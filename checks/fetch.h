// Fetching one web page over HTTP(S) with the program's fixed request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace lm::checks {

// Bounds that keep a slow or hostile partner site from holding a worker or
// exhausting memory. The defaults are the program's real figures
// (docs/network.md); tests shorten the time-outs. Whichever bound is reached
// first ends the fetch, and the body keeps what arrived until then.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{20'000};
    // Nothing of the answer for this long ends the fetch: a server that
    // accepts the connection and never answers.
    std::chrono::milliseconds stallTimeout{60'000};
    // Once the answer has begun, fewer than `lowSpeedBytes` in a window of
    // `lowSpeedWindow` ends the fetch: a server that sends a byte now and then
    // never reaches the stall time-out.
    std::size_t lowSpeedBytes = 1024;
    std::chrono::milliseconds lowSpeedWindow{30'000};
    // The whole fetch, redirects included, never takes longer than this, even
    // when the server keeps just above the low-speed limit.
    std::chrono::milliseconds totalTimeout{120'000};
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
