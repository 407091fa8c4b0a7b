#include "net/fetch.h"

#include "net/proxy.h"
#include "net/tls_trust.h"
#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <strings.h>

namespace lm::net {

namespace {

constexpr const char* UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

using Clock = std::chrono::steady_clock;

// The process-wide fetch client: the cookie store that every fetch on every
// thread shares. Created by the first fetch that gets as far as connecting; a
// failed creation is retried by the next fetch.
class FetchClient {
  public:
    static CURLSH* share() {
        // Never destroyed: detached workers may still fetch while the process
        // exits.
        static auto* client = new FetchClient;
        std::lock_guard lock(client->createMutex_);
        if (client->share_ == nullptr) client->share_ = client->create();
        return client->share_;
    }

  private:
    CURLSH* create() {
        CURLSH* share = curl_share_init();
        if (share == nullptr) return nullptr;
        if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &FetchClient::lock) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &FetchClient::unlock) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_USERDATA, this) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
            curl_share_cleanup(share);
            return nullptr;
        }
        return share;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<FetchClient*>(user)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<FetchClient*>(user)->mutexFor(data).unlock();
    }
    std::mutex& mutexFor(curl_lock_data data) {
        const auto index = static_cast<std::size_t>(data);
        return locks_[index < locks_.size() ? index : 0];
    }

    std::mutex createMutex_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer receives, and when. Head lines count as arrivals like
// body bytes, so that a server dripping its head is as slow as one dripping
// its body.
struct Transfer {
    CURL* easy = nullptr;
    FetchLimits limits;
    std::string body;
    bool sized = false;
    bool capped = false; // the body met the cap
    bool slow = false;   // ended by the stall or low-speed bound

    std::size_t received = 0; // head and body bytes, over every redirect
    std::size_t lastCount = 0;
    Clock::time_point lastArrival = Clock::now();
    // The current low-speed window; the first opens with the first byte.
    bool windowOpen = false;
    Clock::time_point windowStart;
    std::size_t windowStartCount = 0;

    void arrived(std::size_t bytes) {
        if (bytes == 0) return;
        if (!windowOpen) {
            windowOpen = true;
            windowStart = Clock::now();
            windowStartCount = received;
        }
        received += bytes;
    }

    // True when the fetch must end: nothing for the stall time-out, or too
    // little in the last low-speed window.
    bool tooSlow() {
        const auto now = Clock::now();
        if (received != lastCount) {
            lastCount = received;
            lastArrival = now;
        } else if (now - lastArrival >= limits.stallTimeout) {
            return true;
        }
        if (windowOpen && now - windowStart >= limits.lowSpeedWindow) {
            if (received - windowStartCount < limits.lowSpeedBytes) return true;
            windowStart = now;
            windowStartCount = received;
        }
        return false;
    }
};

std::size_t receiveBody(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.arrived(size);
    if (!transfer.sized) {
        // Size the buffer once from Content-Length, so that a large page is
        // not copied again and again while it grows.
        transfer.sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0) {
            try {
                transfer.body.reserve(
                    std::min(static_cast<std::size_t>(length), transfer.limits.maxBodyBytes));
            } catch (...) {
                // Grow while reading instead.
            }
        }
    }
    const std::size_t room = transfer.limits.maxBodyBytes - transfer.body.size();
    const std::size_t taken = std::min(size, room);
    if (room < size) transfer.capped = true;
    try {
        transfer.body.append(data, taken);
    } catch (...) {
        return 0; // out of memory: end the transfer with what is held
    }
    return taken; // less than `size` ends the transfer at the cap
}

std::size_t receiveHeadLine(char*, std::size_t, std::size_t size, void* user) {
    static_cast<Transfer*>(user)->arrived(size);
    return size;
}

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer until it ends or is too slow, and says how it ended. It
// waits for the socket in short steps rather than in libcurl's own, which may
// last a second, so that the stall and low-speed bounds hold to a fraction of
// themselves.
CURLcode perform(CURL* easy, Transfer& transfer) {
    const std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    const auto shortest = std::min(transfer.limits.stallTimeout, transfer.limits.lowSpeedWindow);
    const int step = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(shortest.count() / 4, 10, 1000));
    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    for (int running = 1;;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                        : CURLE_FAILED_INIT;
            break;
        }
        if (transfer.tooSlow()) {
            transfer.slow = true;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, step, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

// The address split as written, or null when it cannot be split or its
// scheme is neither http nor https.
std::unique_ptr<CURLU, UrlCleanup> splitAddress(const std::string& address) {
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url) return nullptr;
    // No encoding flag: blanks, GBK bytes and "%" sequences stay as written,
    // and so do "." and ".." segments.
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                     CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK)
        return nullptr;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return nullptr;
    const bool web = strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0;
    curl_free(scheme);
    return web ? std::move(url) : nullptr;
}

// One part of a split address, empty when the address has none.
std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// The request target exactly as the address writes it: everything from the
// end of the host (and port) up to the first "#", "/" when that is empty.
// libcurl would percent-encode the path and resolve its dot segments.
std::string requestTargetAsWritten(std::string_view address) {
    const auto schemeEnd = address.find("://");
    const auto hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const auto targetStart = address.find_first_of("/?#", hostStart);
    if (targetStart == std::string_view::npos) return "/";
    std::string target(address.substr(targetStart, address.find('#', targetStart) - targetStart));
    if (target.empty() || target.front() != '/') target = "/" + target;
    return target;
}

// The user name and password an address came with, and the one place
// (scheme, host and port) they belong to.
struct Credentials {
    std::string user, password, scheme, host, port;

    static Credentials of(CURLU* url) {
        return {partOf(url, CURLUPART_USER), partOf(url, CURLUPART_PASSWORD),
                partOf(url, CURLUPART_SCHEME), partOf(url, CURLUPART_HOST),
                partOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    }
    bool belongTo(CURLU* url) const {
        return strcasecmp(partOf(url, CURLUPART_SCHEME).c_str(), scheme.c_str()) == 0 &&
               strcasecmp(partOf(url, CURLUPART_HOST).c_str(), host.c_str()) == 0 &&
               partOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT) == port;
    }
};

// "http://host:port" + the request target, as the address writes them (a
// user name and password left out): the request line through an HTTP proxy.
std::string absoluteFormAsWritten(std::string_view address, const std::string& target) {
    const auto schemeEnd = address.find("://");
    const auto hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    std::string_view authority = address.substr(hostStart);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    return "http://" + net::withoutCredentialsAsCurlReads(authority) + target;
}

// The address a redirect leads to, read from its Location line against the
// address that answered as a browser reads it ("\\" as "/", tabs and line
// breaks removed, IDNA hosts), carrying the first address's credentials only
// when it names their scheme, host and port; null for a scheme other than
// http and https or a Location a browser would not follow.
std::unique_ptr<CURLU, UrlCleanup> redirectAddress(CURLU* current, const std::string& location,
                                                   const Credentials& credentials) {
    const auto base = net::parseUrl(partOf(current, CURLUPART_URL));
    const auto next = base ? net::parseUrl(location, &*base) : std::nullopt;
    if (!next || !next->web()) return nullptr;
    net::Url target = *next;
    target.username.clear();
    target.password.clear();
    target.fragment.reset();
    auto url = splitAddress(target.href());
    if (!url) return nullptr;
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    if (!credentials.user.empty() && credentials.belongTo(url.get())) {
        if (curl_url_set(url.get(), CURLUPART_USER, credentials.user.c_str(), 0) != CURLUE_OK ||
            (!credentials.password.empty() &&
             curl_url_set(url.get(), CURLUPART_PASSWORD, credentials.password.c_str(), 0) !=
                 CURLUE_OK))
            return nullptr;
    }
    return url;
}

bool isFollowedRedirect(long status) {
    return status >= 300 && status < 400 && status != 304;
}

// The address without a user name and password, for the facts a fetch keeps.
std::string addressWithoutCredentials(CURLU* url) {
    return net::withoutCredentialsAsCurlReads(partOf(url, CURLUPART_URL));
}

// Every `name` line of the last answer, joined by ", ".
std::string headerLinesOf(CURL* easy, const char* name) {
    std::string joined;
    curl_header* header = nullptr;
    for (std::size_t i = 0; curl_easy_header(easy, name, i, CURLH_HEADER, -1, &header) == CURLHE_OK;
         ++i) {
        if (!joined.empty()) joined += ", ";
        joined += header->value;
        if (i + 1 >= header->amount) break;
    }
    return joined;
}

NoAnswerReason noAnswerReasonOf(CURLcode result, bool slow) {
    if (slow) return NoAnswerReason::TimeOut;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return NoAnswerReason::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return NoAnswerReason::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return NoAnswerReason::TimeOut;
    default:
        return detail::isTlsFailure(result) ? NoAnswerReason::Tls : NoAnswerReason::Other;
    }
}

} // namespace

bool credentialsBelongTo(std::string_view typed, std::string_view next) {
    const auto from = splitAddress(std::string(typed));
    const auto to = splitAddress(std::string(next));
    return from && to && Credentials::of(from.get()).belongTo(to.get());
}

void initFetchLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

FetchedPage fetch(std::string_view address, const FetchLimits& limits) {
    if (address.empty()) return {};
    initFetchLibrary();
    // A NUL would end the address early for libcurl; such an address is not
    // one the program can send as written.
    if (address.find('\0') != std::string_view::npos) return {};
    auto url = splitAddress(std::string(address));
    if (!url) return {};
    const Credentials credentials = Credentials::of(url.get());
    const std::string target = requestTargetAsWritten(address);

    // From here on a failure is the client's own, not the address's.
    FetchedPage page;
    page.facts.end = FetchEnd::Error;
    page.facts.noAnswer = NoAnswerReason::Other;
    CURLSH* share = FetchClient::share();
    if (share == nullptr) return page;
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return page;
    // Replaces libcurl's own Accept line, so the request carries exactly one.
    const std::unique_ptr<curl_slist, ListCleanup> headers(
        curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) return page;

    Transfer transfer;
    transfer.easy = easy.get();
    transfer.limits = limits;
    const FetchLimits& current = transfer.limits;
    const auto deadline = Clock::now() + current.totalTimeout;

    CURL* h = easy.get();
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_USERAGENT, UserAgent);
    set(CURLOPT_HTTPHEADER, headers.get());
    // The proxy of every request is chosen by proxyForHost, not by libcurl's own
    // reading of the environment.
    set(CURLOPT_NOPROXY, "");
    // The fetch follows redirects itself: libcurl would send the first
    // address's request target to every later address too.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_REQUEST_TARGET, target.c_str());
    set(CURLOPT_SHARE, share);
    set(CURLOPT_COOKIEFILE, ""); // cookies in memory only
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(current.connectTimeout.count()));
    set(CURLOPT_WRITEFUNCTION, &receiveBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &receiveHeadLine);
    set(CURLOPT_HEADERDATA, &transfer);

    // The first address as written, unless it carries a user name.
    const std::string firstAddress = credentials.user.empty() && credentials.password.empty()
                                         ? std::string(address)
                                         : addressWithoutCredentials(url.get());
    for (long redirects = 0; ok; ++redirects) {
        // The total time-out spans every request of the fetch.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            page.facts.end = FetchEnd::TimeOut;
            break;
        }
        set(CURLOPT_CURLU, url.get());
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // libcurl compares the host as it connects to it: an international
        // name in its ASCII form.
        std::string host = partOf(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
        if (host.empty()) host = partOf(url.get(), CURLUPART_HOST);
        const std::string proxy = proxyForHost(partOf(url.get(), CURLUPART_SCHEME), host);
        set(CURLOPT_PROXY, proxy.c_str()); // "": a direct connection
        page.facts.proxy = net::withoutCredentialsAsCurlReads(proxy);
        // Through an HTTP proxy the first request names the whole address;
        // later ones are libcurl's own, which does the same.
        if (redirects == 0 && !proxy.empty() && isHttpProxy(proxy) &&
            strcasecmp(partOf(url.get(), CURLUPART_SCHEME).c_str(), "http") == 0)
            set(CURLOPT_REQUEST_TARGET, absoluteFormAsWritten(address, target).c_str());
        if (!ok) break;
        transfer.body.clear();
        transfer.sized = false;
        // A transfer cut short by the peer, a time-out, the low-speed limit or
        // the size cap keeps what it received.
        transfer.capped = false;
        transfer.slow = false;
        const CURLcode result = perform(h, transfer);

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        page.answered = status != 0;
        FetchFacts& facts = page.facts;
        facts.finalAddress = redirects == 0 ? firstAddress : addressWithoutCredentials(url.get());
        facts.status = status;
        char* contentType = nullptr;
        facts.contentType = curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
                                    contentType != nullptr
                                ? contentType
                                : "";
        facts.robotsTag = status != 0 ? headerLinesOf(h, "X-Robots-Tag") : "";
        facts.contentEncoding = status != 0 ? headerLinesOf(h, "Content-Encoding") : "";
        facts.redirects = static_cast<int>(redirects);
        facts.noAnswer =
            page.answered ? NoAnswerReason::None : noAnswerReasonOf(result, transfer.slow);
        facts.end = result == CURLE_OK                   ? FetchEnd::Complete
                    : transfer.capped                    ? FetchEnd::Cap
                    : transfer.slow                      ? FetchEnd::Stall
                    : result == CURLE_OPERATION_TIMEDOUT ? FetchEnd::TimeOut
                                                         : FetchEnd::Error;
        curl_header* location = nullptr;
        if (!isFollowedRedirect(status) ||
            curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK ||
            *location->value == '\0')
            break;
        // A redirect's own body is not the page: when the redirect is not
        // followed (cut short, past the limit, towards another scheme) the
        // fetch ends with an empty body.
        transfer.body.clear();
        if (result != CURLE_OK || redirects == current.maxRedirects) {
            if (result == CURLE_OK) facts.end = FetchEnd::Error;
            break;
        }
        url = redirectAddress(url.get(), location->value, credentials);
        if (!url) {
            facts.end = FetchEnd::Error;
            break;
        }
        // Later addresses are written out by the URL module, already encoded.
        set(CURLOPT_REQUEST_TARGET, static_cast<const char*>(nullptr));
    }
    page.body = std::move(transfer.body);
    page.facts.bytesReceived = transfer.received;
    return page;
}

} // namespace

FetchedPage fetchPage(std::string_view address, const FetchLimits& limits) {
    const auto started = Clock::now();
    FetchedPage page;
    try {
        page = fetch(address, limits);
        page.facts.requestedAddress = address;
    } catch (...) {
        page = {}; // out of memory before the transfer: no page
        page.facts.end = FetchEnd::Error;
        page.facts.noAnswer = NoAnswerReason::Other;
    }
    page.facts.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return page;
}

std::string_view pageText(std::string_view body) {
    return body.substr(0, body.find('\0'));
}

} // namespace lm::net
