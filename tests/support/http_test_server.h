// A small HTTP server for tests: runs in the test process on 127.0.0.1 with a
// free port, answers each request with a canned reply chosen by its path (or
// computed by a handler), and records every raw request it receives. Replies
// can misbehave the way hostile or broken web servers do: never answer, drip,
// send without end, reset the connection, send an oversized head; and the
// server can speak TLS with a certificate that nobody vouches for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lm::testsupport {

struct HttpRequest {
    std::string raw; // every byte received: request line, headers, blank line, body
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The target before its "?".
    std::string path() const;
    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    static constexpr std::size_t All = static_cast<std::size_t>(-1);
    // Close: end the connection normally. Stall: send nothing more and keep
    // the connection open until `stallFor` passes or the server stops. Reset:
    // once the peer has every byte sent, end the connection with a TCP reset.
    enum class End { Close, Stall, Reset };

    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool contentLength = true; // send "Content-Length: <body size>"

    // Send only this many body bytes, then end as `end` says.
    std::size_t bodyBytesSent = All;
    End end = End::Close;
    std::chrono::milliseconds stallFor{60'000};

    // Send the body in pieces of this size with a pause between them.
    std::size_t pieceSize = 0; // 0: all at once
    std::chrono::milliseconds pause{0};
    // Send the body again and again, pausing after every piece, until the
    // peer goes away or the server stops.
    bool repeatBody = false;

    // When set, these bytes are sent instead of status line, headers and
    // body; `end` still applies after them.
    std::optional<std::string> raw;

    static HttpReply page(std::string body, int status = 200);
    static HttpReply redirect(std::string location, int status = 302);
    static HttpReply rawBytes(std::string bytes);
    // Accepts the request and never answers.
    static HttpReply silence();
    // A 200 head without Content-Length, then `piece` without end, with
    // `pause` after each one; endlessBody("x", 1s) drips a byte a second.
    static HttpReply endlessBody(std::string piece, std::chrono::milliseconds pause = {});
    // A 200 answer whose head holds one header line of `size` bytes.
    static HttpReply hugeHeaderLine(std::size_t size);

    HttpReply& header(std::string name, std::string value);
    std::string headBytes() const;
};

using Handler = std::function<HttpReply(const HttpRequest&)>;

class HttpTestServer {
  public:
    // SelfSignedTls: every connection starts with a TLS handshake in which the
    // server presents a certificate made at start for 127.0.0.1 and signed by
    // itself, so that only the missing trust can make a client refuse it.
    enum class Transport { Plain, SelfSignedTls };

    // Starts listening at once; throws std::runtime_error when it cannot.
    explicit HttpTestServer(Transport transport = Transport::Plain);
    ~HttpTestServer(); // ends stalls and joins every thread

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const;
    // "127.0.0.1:<port>", as a client sends it in its Host header.
    std::string authority() const;
    // "http://127.0.0.1:<port>" + target ("https://" with TLS).
    std::string url(std::string_view target = "/") const;

    // Replies by exact path (the target before "?"); a later route for the
    // same path replaces the earlier one.
    void route(std::string path, HttpReply reply);
    void route(std::string path, Handler handler);
    // For paths without a route; the default answers 404.
    void fallback(Handler handler);

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    // Off: requests are counted but not kept (long runs that would otherwise
    // hold every request in memory).
    void keepRequests(bool keep);
    // Connections accepted, whether or not a request came over them.
    std::size_t connectionCount() const;
    void clearRequests();
    // Why TLS handshakes failed, in the server's words (OpenSSL's reasons), in
    // the order they failed. A client that refuses the certificate shows here
    // as the alert it sent ("unknown ca").
    std::vector<std::string> tlsFailures() const;
    // The TLS server's certificate in PEM, for a client told to trust it;
    // empty for a plain server.
    std::string certificatePem() const;

    void stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// GETs `target` from a TLS server trusting whatever certificate it presents;
// the raw reply, or empty when no TLS session came about. Shows that such a
// server does serve its pages to a client that does not check.
std::string fetchTrustingAnyCertificate(const HttpTestServer& server, std::string_view target);

// Replaces every "{authority}" in `text` by the server's authority.
std::string withAuthority(std::string text, const HttpTestServer& server);

} // namespace lm::testsupport
