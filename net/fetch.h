// Fetching one web page over HTTP(S) with the program's fixed request.
#pragma once

#include "text/code_table.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace lm::net {

// Bounds that keep a slow or hostile partner site from holding a worker or
// exhausting memory. The defaults are the program's real figures
// (docs/network.md); a fetch is given its limits by its caller, and tests
// hand shorter time-outs to the fetches they make. Whichever bound is reached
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

// How a fetch ended.
enum class FetchEnd {
    NotRequested, // the address could not be requested (empty, unsplittable, not http/https)
    Complete,     // the last answer arrived whole
    Cap,          // the body reached the cap held in memory
    Stall,        // nothing for the stall time-out, or too little in a low-speed window
    TimeOut,      // the connect or total time-out
    Error,        // anything else: reset, refused, TLS, a redirect not followed
};

// Why no HTTP answer came back; None when one did.
// CheckFailed: the check itself failed (it threw) before it had an answer to
// keep; the fetch may not have been made.
enum class NoAnswerReason {
    None,
    NotRequested,
    NameNotResolved,
    Refused,
    TimeOut,
    Tls,
    Other,
    CheckFailed
};

// What is known about a fetch besides its body.
struct FetchFacts {
    std::string requestedAddress;  // as asked for
    std::string finalAddress;      // the last address requested, after redirects
    long status = 0;               // of the last answer; 0 without one
    std::string contentType;       // the last answer's Content-Type, as sent
    std::string robotsTag;         // its X-Robots-Tag lines, joined by ", "
    std::string contentEncoding;   // its Content-Encoding lines, joined by ", "
    std::size_t bytesReceived = 0; // head and body bytes, over every redirect
    std::chrono::milliseconds duration{0};
    int redirects = 0; // redirects followed
    // The proxy the last request went through (without its credentials),
    // as the environment named it; empty for a direct connection.
    std::string proxy;
    FetchEnd end = FetchEnd::NotRequested;
    NoAnswerReason noAnswer = NoAnswerReason::NotRequested;
};

// Stable English names of the values above, as the store and the command
// line write them: one table each, read both ways (text::codeOf,
// text::valueOfCode).
inline constexpr std::array<text::CodeRow<FetchEnd>, 6> FetchEndTable{{
    {FetchEnd::NotRequested, "not_requested"},
    {FetchEnd::Complete, "complete"},
    {FetchEnd::Cap, "cap"},
    {FetchEnd::Stall, "stall"},
    {FetchEnd::TimeOut, "timeout"},
    {FetchEnd::Error, "error"},
}};
inline constexpr std::array<text::CodeRow<NoAnswerReason>, 8> NoAnswerTable{{
    {NoAnswerReason::None, ""},
    {NoAnswerReason::NotRequested, "not_requested"},
    {NoAnswerReason::NameNotResolved, "name_not_resolved"},
    {NoAnswerReason::Refused, "refused"},
    {NoAnswerReason::TimeOut, "timeout"},
    {NoAnswerReason::Tls, "tls"},
    {NoAnswerReason::Other, "other"},
    {NoAnswerReason::CheckFailed, "check_failed"},
}};
constexpr const auto& codeTable(FetchEnd) {
    return FetchEndTable;
}
constexpr const auto& codeTable(NoAnswerReason) {
    return NoAnswerTable;
}
constexpr const char* fetchEndCode(FetchEnd end) {
    return text::codeOf(end);
}
constexpr const char* noAnswerCode(NoAnswerReason reason) {
    return text::codeOf(reason);
}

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
    FetchFacts facts;
};

// GETs `address` with its request target exactly as written (no
// percent-encoding, no dot-segment removal; cut before the first "#"),
// following redirects. The environment's proxy settings are honoured as
// curl honours them (net/proxy.h); through an HTTP proxy the request line
// carries the absolute form, its path and query still as written. A user
// name and password in the address go only to its scheme, host and port,
// never to another that a redirect names. Gives no body for an empty or unsplittable address or
// a scheme other than http/https. Whichever of `limits` is reached first ends
// the fetch. Throws nothing.
FetchedPage fetchPage(std::string_view address, const FetchLimits& limits = FetchLimits{});

// Whether credentials typed in `typed` go with a request to `next`: only to
// the same scheme, host and port.
bool credentialsBelongTo(std::string_view typed, std::string_view next);

// The bytes of a fetched body before its first NUL.
std::string_view pageText(std::string_view body);

} // namespace lm::net
