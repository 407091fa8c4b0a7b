/*
 * Serves HTTP/1.1 on a loopback port picked by the system, either plain or over TLS with a
 * certificate made at start-up, and records what it receives. The constructor starts an accept
 * thread. Each accepted connection gets a detached thread that shakes hands if TLS is on, reads
 * one request, picks a handler by path (a route, then the fallback, then a 404), and sends the
 * HttpReply. A reply can be raw bytes, or a head and a body sent whole, in pieces, repeated,
 * paused, stalled or ended by a reset. All shared state lives in State behind one mutex. stop()
 * must let every connection thread finish before State goes away. fetchTrustingAnyCertificate and
 * withAuthority are small helpers for tests.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace lm::testsupport {

namespace {

// readRequest gives up once more than this is buffered without a complete request. The check runs
// before each receive, so the buffer can pass the limit by up to one read of 16384 bytes.
constexpr std::size_t MaxRequestBytes = 1 << 20;

// Strips spaces and tabs at both ends, so "  text/html \t" gives "text/html"; an all-blank field
// gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Parses the head of `request.raw`; returns false when it is not HTTP.
bool parseHead(HttpRequest& request, std::size_t headEnd) {
    // `headEnd` points at the "\r\n\r\n", so the head excludes the blank line and its last field
    // has no CRLF of its own.
    std::string_view head(request.raw.data(), headEnd);
    auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto firstBlank = line.find(' ');
    const auto lastBlank = line.rfind(' ');
    // The request line is split at its first and last blank, so it needs two distinct blanks; "GET
    // /" fails.
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank) return false;
    request.method = std::string(line.substr(0, firstBlank));
    request.target = std::string(line.substr(firstBlank + 1, lastBlank - firstBlank - 1));
    request.version = std::string(line.substr(lastBlank + 1));
    // A field line without a colon is skipped. Names keep their case, and duplicates are kept in
    // order of arrival.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const auto field = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(field.substr(0, colon)),
                                     trim(field.substr(colon + 1)));
    }
    return true;
}

// Deleters let the early returns below free each OpenSSL object without explicit cleanup.
struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Ssl = std::unique_ptr<SSL, SslFree>;

// A server context holding a fresh key and a certificate for 127.0.0.1 (by
// name and by address) that the key signs itself, valid from an hour ago for
// a day.
SslContext selfSignedContext() {
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    const std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    if (!key || !certificate) return nullptr;
    X509* c = certificate.get();
    // Version numbers count from zero here, so 2 makes an X.509 v3 certificate, which the
    // subjectAltName extension below needs.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject, and signed below with the certificate's own key, is what makes it
    // self-signed.
    X509_set_issuer_name(c, name);
    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    X509V3_set_ctx(&extensionContext, c, c, nullptr, nullptr, 0);
    X509_EXTENSION* altName =
        X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, "IP:127.0.0.1");
    if (altName == nullptr) return nullptr;
    X509_add_ext(c, altName, -1);
    X509_EXTENSION_free(altName);
    if (X509_sign(c, key.get(), EVP_sha256()) == 0) return nullptr;

    // The context takes its own references to the certificate and key, so they stay valid after
    // the local owners above free theirs on return.
    SslContext context(SSL_CTX_new(TLS_server_method()));
    if (!context || SSL_CTX_use_certificate(context.get(), c) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        return nullptr;
    return context;
}

// One accepted connection, plain or TLS.
struct Connection {
    // The descriptor is not owned: serve() and fetchTrustingAnyCertificate close it themselves,
    // after the SSL object is freed.
    int fd = -1;
    Ssl ssl;

    // Bytes read, 0 at the end, negative on failure.
    ssize_t receive(char* buffer, std::size_t size) {
        if (ssl) {
            // For TLS, both a clean close and an error map to -1. Every caller treats any result
            // up to 0 as the end.
            const int got = SSL_read(ssl.get(), buffer, static_cast<int>(size));
            return got > 0 ? got : -1;
        }
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    // Loops because send and SSL_write may take only part. MSG_NOSIGNAL keeps a plain send to a
    // gone peer from raising SIGPIPE. TLS writes depend on the constructor ignoring that signal.
    bool sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent;
            if (ssl) {
                const int n = SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
                sent = n > 0 ? n : -1;
            } else {
                sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR) continue;
            }
            // A zero-byte send also counts as failure, so the loop cannot spin without progress.
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
};

} // namespace

// The target up to any '?', so "/baidu?word=x" gives "/baidu"; routes are looked up by this.
std::string HttpRequest::path() const {
    return target.substr(0, target.find('?'));
}

// Names are compared without regard to case; with duplicates, the first one wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    return std::nullopt;
}

// Any status other than 200, 404 or 500 gets the reason "Status". Content-Length is not set here;
// headBytes adds it when contentLength is on.
HttpReply HttpReply::page(std::string body, int status) {
    HttpReply reply;
    reply.status = status;
    switch (status) {
    case 200:
        reply.reason = "OK";
        break;
    case 404:
        reply.reason = "Not Found";
        break;
    case 500:
        reply.reason = "Internal Server Error";
        break;
    default:
        reply.reason = "Status";
        break;
    }
    reply.body = std::move(body);
    reply.header("Content-Type", "text/html");
    return reply;
}

HttpReply HttpReply::redirect(std::string location, int status) {
    // Built on page(), so it also carries the body "moved" and a Content-Type. The reason is
    // "Found" whatever status is given.
    HttpReply reply = page("moved", status);
    reply.reason = "Found";
    reply.header("Location", std::move(location));
    return reply;
}

// With `raw` set, reply() sends exactly these bytes: status, headers and body are ignored, and
// headBytes never runs.
HttpReply HttpReply::rawBytes(std::string bytes) {
    HttpReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

HttpReply HttpReply::silence() {
    HttpReply reply = rawBytes("");
    // Nothing is sent. The connection is then held open for stallFor, or until stop(), before a
    // normal close.
    reply.end = End::Stall;
    return reply;
}

// Without a Content-Length, and with repeatBody, sendBody sends `piece` again and again with
// `pause` between. It ends only when the peer goes or the server stops. A caller may lower
// pieceSize afterwards to drip it out.
HttpReply HttpReply::endlessBody(std::string piece, std::chrono::milliseconds pause) {
    HttpReply reply = page(std::move(piece));
    reply.contentLength = false;
    reply.pieceSize = reply.body.size();
    reply.pause = pause;
    reply.repeatBody = true;
    return reply;
}

HttpReply HttpReply::hugeHeaderLine(std::size_t size) {
    // One header line of `size` filler bytes comes before a valid Content-Length 4 and its body; 1
    // << 20 gives a 1 MiB line.
    return rawBytes("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(size, 'f') +
                    "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody");
}

HttpReply& HttpReply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Content-Length counts the whole body even when bodyBytesSent sends less, so the peer is promised
// more than arrives. Every head says Connection: close, since a connection serves one request.
std::string HttpReply::headBytes() const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Everything from `mutex` down is guarded by it. `stopped` wakes both waitOrStop sleepers and
// stop() waiting for activeConnections to reach zero.
struct HttpTestServer::State {
    int listenFd = -1;
    std::uint16_t port = 0;
    SslContext tls; // set for a TLS server
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Handler> routes;
    Handler fallback;
    std::vector<HttpRequest> requests;
    bool keepRequests = true;
    std::size_t requestTotal = 0; // kept or not
    std::size_t acceptedConnections = 0;
    std::size_t activeConnections = 0; // each served by a detached thread
    // Lets stop() shut down connections still being served, waking their blocked reads and writes.
    std::set<int> openFds;
    std::vector<std::string> tlsFailures;

    void acceptLoop() {
        for (;;) {
            // Stopping is checked only after accept4 returns. A connection accepted during stop()
            // is then closed unserved. The fd is registered and counted under the same lock before
            // its thread starts, so stop() cannot miss it.
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex);
            if (stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) {
                // Any other accept error ends the loop for good.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            openFds.insert(fd);
            ++acceptedConnections;
            ++activeConnections;
            std::thread([this, fd] { serve(fd); }).detach();
        }
    }

    // Reads one request; false when the peer went away first.
    bool readRequest(Connection& connection, HttpRequest& request) {
        char buffer[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = request.raw.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    if (!parseHead(request, headEnd)) return false;
                    const auto length = request.header("Content-Length");
                    // Example: a head whose terminator starts at 100 with Content-Length 10 gives
                    // wanted = 100 + 4 + 10 = 114. Without the header, wanted is the head alone.
                    wanted = headEnd + 4 + (length ? std::stoul(*length) : 0);
                }
            }
            if (headEnd != std::string::npos && request.raw.size() >= wanted) break;
            if (request.raw.size() > MaxRequestBytes) return false;
            const ssize_t got = connection.receive(buffer, sizeof buffer);
            if (got <= 0) return false;
            request.raw.append(buffer, static_cast<std::size_t>(got));
        }
        // The body is everything after the blank line. It can include bytes past `wanted` that
        // arrived in the same read.
        request.body = request.raw.substr(headEnd + 4);
        return true;
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits for `time` or until the server stops; true when it stops.
    bool waitOrStop(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        // Returns true at once if stopping is already set, since the predicate is checked before
        // waiting.
        return stopped.wait_for(lock, time, [this] { return stopping; });
    }

    // False when the peer went away or the server stopped part-way.
    bool sendBody(Connection& connection, const HttpReply& reply) {
        std::string_view whole = reply.body;
        // bodyBytesSent cuts the body short: 20 sends only its first 20 bytes. A pieceSize of 0
        // sends what is left in one part.
        whole = whole.substr(0, std::min(whole.size(), reply.bodyBytesSent));
        const std::size_t piece = reply.pieceSize == 0 ? whole.size() : reply.pieceSize;
        do {
            for (std::string_view body = whole; !body.empty();) {
                const auto part = body.substr(0, piece);
                if (!connection.sendAll(part)) return false;
                body.remove_prefix(part.size());
                // Without repeat, the last piece ends sending with no pause. With repeat, the
                // pause also follows the last piece before the body starts over.
                if (body.empty() && !reply.repeatBody) break;
                // A zero pause still checks stopping between pieces, so an endless body ends with
                // the server.
                if (reply.pause.count() > 0 ? waitOrStop(reply.pause) : isStopping()) return false;
            }
        } while (reply.repeatBody && !whole.empty());
        return true;
    }

    // Waits until the peer has acknowledged every byte sent, so that a reset
    // discards nothing; gives up after a few seconds or when the server stops.
    void waitUntilDelivered(int fd) {
        // SIOCOUTQ gives the bytes sent but not yet acknowledged. 500 rounds of 10 ms is about
        // five seconds, and an ioctl failure gives up at once.
        for (int i = 0; i < 500; ++i) {
            int unacknowledged = 0;
            if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return;
            if (waitOrStop(std::chrono::milliseconds(10))) return;
        }
    }

    // Sends `reply`; true when the connection is to end with a reset.
    bool reply(Connection& connection, const HttpReply& reply) {
        // Any send failure returns false, which sends the connection down the normal shutdown path
        // rather than a reset.
        if (reply.raw) {
            if (!connection.sendAll(*reply.raw)) return false;
        } else {
            if (!connection.sendAll(reply.headBytes())) return false;
            if (!sendBody(connection, reply)) return false;
        }
        switch (reply.end) {
        case HttpReply::End::Close:
            return false;
        case HttpReply::End::Stall:
            waitOrStop(reply.stallFor);
            return false;
        case HttpReply::End::Reset:
            waitUntilDelivered(connection.fd);
            return true;
        }
        return false;
    }

    // Shakes hands on a TLS connection; false, with the reason recorded, when
    // the handshake fails.
    bool startTls(Connection& connection) {
        // The first queued OpenSSL error supplies the reason, or "handshake failed" if none.
        // Clearing the queue keeps it from showing up in a later failure on this thread.
        connection.ssl.reset(SSL_new(tls.get()));
        if (connection.ssl && SSL_set_fd(connection.ssl.get(), connection.fd) == 1 &&
            SSL_accept(connection.ssl.get()) == 1)
            return true;
        connection.ssl.reset();
        char reason[256] = "handshake failed";
        if (const unsigned long error = ERR_get_error(); error != 0)
            ERR_error_string_n(error, reason, sizeof reason);
        ERR_clear_error();
        std::lock_guard lock(mutex);
        tlsFailures.emplace_back(reason);
        return false;
    }

    void serve(int fd) {
        Connection connection{fd, nullptr};
        bool reset = false;
        HttpRequest request;
        // When the handshake or the read fails, nothing is sent and the request is neither stored
        // nor counted.
        if ((!tls || startTls(connection)) && readRequest(connection, request)) {
            Handler handler;
            {
                std::lock_guard lock(mutex);
                if (keepRequests) requests.push_back(request);
                ++requestTotal;
                // The handler is copied under the lock and called outside it. A slow handler thus
                // blocks no other connection, and a handler can call back into the server.
                const auto found = routes.find(request.path());
                handler = found != routes.end() ? found->second : fallback;
            }
            reset = this->reply(connection,
                                handler ? handler(request) : HttpReply::page("not found", 404));
        }
        // close_notify goes out only on a normal end, so a reset is not preceded by an orderly TLS
        // close.
        if (connection.ssl && !reset) SSL_shutdown(connection.ssl.get());
        connection.ssl.reset();
        // Closing and erasing under the lock means stop()'s shutdown loop never touches a
        // descriptor already closed and perhaps reused.
        std::lock_guard lock(mutex);
        if (reset) {
            // Closing with a zero linger time sends a reset instead of an end.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else {
            ::shutdown(fd, SHUT_RDWR);
        }
        ::close(fd);
        openFds.erase(fd);
        // Notified under the lock: once stop() sees the count reach zero, no
        // connection thread touches this state again.
        --activeConnections;
        stopped.notify_all();
    }
};

HttpTestServer::HttpTestServer(Transport transport) : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (transport == Transport::SelfSignedTls) {
        // A TLS write to a peer that has gone raises SIGPIPE, which would end
        // the test program.
        std::signal(SIGPIPE, SIG_IGN);
        // Failure to build the certificate throws rather than leave a TLS server that cannot shake
        // hands.
        s.tls = selfSignedContext();
        if (!s.tls) throw std::runtime_error("test server: no TLS certificate");
    }
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) throw std::runtime_error("test server: no socket");
    const int on = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the system picks a free port
    socklen_t length = sizeof address;
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listenFd, 128) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s.listenFd);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    // The chosen port is read back after bind, since port 0 asked the system to pick one.
    s.port = ntohs(address.sin_port);
    // The thread holds a reference to State on the heap, owned by state_; stop() joins it before
    // state_ is freed.
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

// stop() joins and waits for every thread before state_ is freed. It returns at once when it has
// already run.
HttpTestServer::~HttpTestServer() {
    stop();
}

// Order matters: set stopping and wake sockets, join the accept thread, wait for connection
// threads, then close the listening socket. It is closed last so accept4 never runs on a closed or
// reused descriptor.
void HttpTestServer::stop() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        s.stopping = true;
        // Wakes accept() and every recv() under way.
        ::shutdown(s.listenFd, SHUT_RDWR);
        for (int fd : s.openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    s.stopped.notify_all();
    s.acceptThread.join();
    {
        std::unique_lock lock(s.mutex);
        s.stopped.wait(lock, [&s] { return s.activeConnections == 0; });
    }
    ::close(s.listenFd);
}

std::uint16_t HttpTestServer::port() const {
    return state_->port;
}

std::string HttpTestServer::authority() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::string HttpTestServer::url(std::string_view target) const {
    return (state_->tls ? "https://" : "http://") + authority() + std::string(target);
}

void HttpTestServer::route(std::string path, HttpReply reply) {
    // The handler hands back the same reply for every request to `path`.
    route(std::move(path), [reply = std::move(reply)](const HttpRequest&) { return reply; });
}

void HttpTestServer::route(std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    // Keyed by path without the query; a second route for the same path replaces the first.
    state_->routes[std::move(path)] = std::move(handler);
}

void HttpTestServer::fallback(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requestTotal;
}

std::string HttpTestServer::certificatePem() const {
    // A plain server has no certificate and gets an empty string.
    X509* certificate = state_->tls ? SSL_CTX_get0_certificate(state_->tls.get()) : nullptr;
    if (certificate == nullptr) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        // The data points into the BIO's buffer, so it is copied into `pem` before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

std::vector<std::string> HttpTestServer::tlsFailures() const {
    std::lock_guard lock(state_->mutex);
    return state_->tlsFailures;
}

// With false, requests stop being stored but are still counted in requestCount().
void HttpTestServer::keepRequests(bool keep) {
    std::lock_guard lock(state_->mutex);
    state_->keepRequests = keep;
}

// Counts every accepted connection, also those whose handshake or read failed; clearRequests
// leaves it as it is.
std::size_t HttpTestServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->acceptedConnections;
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
    state_->requestTotal = 0;
}

std::string fetchTrustingAnyCertificate(const HttpTestServer& server, std::string_view target) {
    const SslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context) return {};
    // Without verification the self-signed certificate is accepted.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    std::string reply;
    Connection connection{fd, Ssl(SSL_new(context.get()))};
    // Returns the whole raw answer, head and body, read until the server ends the connection; any
    // failure before the request is sent leaves it empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        connection.ssl && SSL_set_fd(connection.ssl.get(), fd) == 1 &&
        SSL_connect(connection.ssl.get()) == 1 &&
        connection.sendAll("GET " + std::string(target) +
                           " HTTP/1.0\r\nHost: " + server.authority() + "\r\n\r\n")) {
        char buffer[16384];
        for (ssize_t got; (got = connection.receive(buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(got));
    }
    // The SSL object is freed while the descriptor it uses is still open.
    connection.ssl.reset();
    ::close(fd);
    return reply;
}

std::string withAuthority(std::string text, const HttpTestServer& server) {
    static constexpr std::string_view Placeholder = "{authority}";
    const std::string authority = server.authority();
    for (auto at = text.find(Placeholder); at != std::string::npos;
         at = text.find(Placeholder, at + authority.size()))
        text.replace(at, Placeholder.size(), authority);
    return text;
}

} // namespace lm::testsupport
