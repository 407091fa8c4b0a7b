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

// What a fetch brought back.
struct FetchedPage {
    // The response body whatever the status, or the bytes received before the
    // fetch ended; empty when nothing arrived.
    std::string body;
    // An HTTP answer (a status line) arrived for the last request made. False
    // when the address could not be requested at all, the name did not
    // resolve, the connection was refused or reset, TLS failed, or nothing
    // came back before a time-out.
    bool answered = false;
};

// GETs `address` with its request target exactly as written (no
// percent-encoding, no dot-segment removal; cut before the first "#"),
// following redirects. Gives no body for an empty or unsplittable address or
// a scheme other than http/https. Throws nothing.
FetchedPage fetchPage(std::string_view address);

// The bytes of a fetched body before its first NUL.
std::string_view pageText(std::string_view body);

} // namespace lm::checks
