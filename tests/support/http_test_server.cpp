#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace lm::testsupport {

namespace {

constexpr std::size_t kMaxRequestBytes = 1 << 20;

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Parses the head of `request.raw`; returns false when it is not HTTP.
bool parseHead(HttpRequest& request, std::size_t headEnd) {
    std::string_view head(request.raw.data(), headEnd);
    auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto firstBlank = line.find(' ');
    const auto lastBlank = line.rfind(' ');
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank) return false;
    request.method = std::string(line.substr(0, firstBlank));
    request.target = std::string(line.substr(firstBlank + 1, lastBlank - firstBlank - 1));
    request.version = std::string(line.substr(lastBlank + 1));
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

// A self-signed certificate for 127.0.0.1, made once per process: no client
// trusts it, which is what the TLS server is for.
SSL_CTX* tlsContext() {
    static SSL_CTX* context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* certificate = X509_new();
        if (ctx == nullptr || key == nullptr || certificate == nullptr)
            throw std::runtime_error("test server: no TLS context");
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
        SSL_CTX_use_certificate(ctx, certificate);
        SSL_CTX_use_PrivateKey(ctx, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
        return ctx;
    }();
    return context;
}

// One accepted connection, plain or TLS.
struct Channel {
    int fd = -1;
    SSL* ssl = nullptr;

    ~Channel() {
        if (ssl != nullptr) SSL_free(ssl);
    }

    ssize_t read(char* buffer, std::size_t size) {
        if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = 0;
            if (ssl != nullptr) {
                sent = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
            } else {
                sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR) continue;
            }
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
};

} // namespace

std::string HttpRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    return std::nullopt;
}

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
    HttpReply reply = page("moved", status);
    reply.reason = "Found";
    reply.header("Location", std::move(location));
    return reply;
}

HttpReply HttpReply::rawBytes(std::string bytes) {
    HttpReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

HttpReply HttpReply::silence() {
    HttpReply reply = rawBytes("");
    reply.end = End::Stall;
    return reply;
}

HttpReply& HttpReply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string HttpReply::headBytes() const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

struct HttpTestServer::State {
    bool tls = false;
    std::vector<std::string> tlsFailures;
    int listenFd = -1;
    std::uint16_t port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Handler> routes;
    Handler fallback;
    std::vector<HttpRequest> requests;
    std::size_t acceptedConnections = 0;
    std::size_t activeConnections = 0; // each served by a detached thread
    std::set<int> openFds;

    void acceptLoop() {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex);
            if (stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) {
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
    bool readRequest(Channel& channel, HttpRequest& request) {
        char buffer[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = request.raw.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    if (!parseHead(request, headEnd)) return false;
                    const auto length = request.header("Content-Length");
                    wanted = headEnd + 4 + (length ? std::stoul(*length) : 0);
                }
            }
            if (headEnd != std::string::npos && request.raw.size() >= wanted) break;
            if (request.raw.size() > kMaxRequestBytes) return false;
            const ssize_t got = channel.read(buffer, sizeof buffer);
            if (got <= 0) return false;
            request.raw.append(buffer, static_cast<std::size_t>(got));
        }
        request.body = request.raw.substr(headEnd + 4);
        return true;
    }

    // Waits for `time` or until the server stops; true when it stops.
    bool waitOrStop(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        return stopped.wait_for(lock, time, [this] { return stopping; });
    }

    void reply(Channel& channel, const HttpReply& reply) {
        if (reply.raw) {
            if (!channel.write(*reply.raw)) return;
        } else {
            if (!channel.write(reply.headBytes())) return;
            std::string_view body = reply.body;
            body = body.substr(0, std::min(body.size(), reply.bodyBytesSent));
            const std::size_t piece = reply.pieceSize == 0 ? body.size() : reply.pieceSize;
            while (!body.empty()) {
                const auto part = body.substr(0, piece);
                if (!channel.write(part)) return;
                body.remove_prefix(part.size());
                if (!body.empty() && reply.pause.count() > 0 && waitOrStop(reply.pause)) return;
            }
        }
        if (reply.end == HttpReply::End::Stall) waitOrStop(reply.stallFor);
    }

    // Shakes hands on a TLS connection; false (and the reason recorded) when
    // the handshake fails.
    bool startTls(Channel& channel) {
        channel.ssl = SSL_new(tlsContext());
        SSL_set_fd(channel.ssl, channel.fd);
        if (SSL_accept(channel.ssl) == 1) return true;
        char reason[256] = "handshake failed";
        if (const unsigned long error = ERR_get_error(); error != 0)
            ERR_error_string_n(error, reason, sizeof reason);
        ERR_clear_error();
        std::lock_guard lock(mutex);
        tlsFailures.emplace_back(reason);
        return false;
    }

    void serve(int fd) {
        HttpRequest request;
        Channel channel{fd};
        if ((!tls || startTls(channel)) && readRequest(channel, request)) {
            Handler handler;
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                const auto found = routes.find(request.path());
                handler = found != routes.end() ? found->second : fallback;
            }
            reply(channel, handler ? handler(request) : HttpReply::page("not found", 404));
            if (channel.ssl != nullptr) SSL_shutdown(channel.ssl);
        }
        std::lock_guard lock(mutex);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        openFds.erase(fd);
        // Notified under the lock: once stop() sees the count reach zero, no
        // connection thread touches this state again.
        --activeConnections;
        stopped.notify_all();
    }
};

HttpTestServer::HttpTestServer() : HttpTestServer(Options{}) {}

HttpTestServer::HttpTestServer(Options options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.tls = options.tls;
    if (s.tls) tlsContext();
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
    s.port = ntohs(address.sin_port);
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    stop();
}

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

std::vector<std::string> HttpTestServer::tlsFailures() const {
    std::lock_guard lock(state_->mutex);
    return state_->tlsFailures;
}

void HttpTestServer::route(std::string path, HttpReply reply) {
    route(std::move(path), [reply = std::move(reply)](const HttpRequest&) { return reply; });
}

void HttpTestServer::route(std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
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
    return state_->requests.size();
}

std::size_t HttpTestServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->acceptedConnections;
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

std::string withAuthority(std::string text, const HttpTestServer& server) {
    static constexpr std::string_view kPlaceholder = "{authority}";
    const std::string authority = server.authority();
    for (auto at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + authority.size()))
        text.replace(at, kPlaceholder.size(), authority);
    return text;
}

} // namespace lm::testsupport
