#include "net/proxy.h"

#include "text/ascii.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <strings.h>

namespace lm::net {

namespace {

// The first non-empty of the variable in lower case and in upper case.
std::string environmentValue(const char* lowerName) {
    if (const char* value = std::getenv(lowerName); value != nullptr && *value != '\0')
        return value;
    std::string upper(lowerName);
    for (char& c : upper)
        c = text::ascii::upper(c);
    const char* value = std::getenv(upper.c_str());
    return value != nullptr ? value : "";
}

using text::ascii::isBlank;
using text::ascii::lowered;

// Whether `address`, an IPv4 address, lies in the network an entry of
// no_proxy writes as "a.b.c.d" or "a.b.c.d/bits". As libcurl reads it: the
// bits are read as atoi reads them, /0 and /32 ask for the address itself,
// more than 32 bits or an entry that is no dotted address name nothing.
bool ipv4EntryHolds(const in_addr& address, std::string_view entry) {
    if (entry.size() >= 128) return false;
    std::string network(entry);
    unsigned bits = 0;
    if (const auto slash = network.find('/'); slash != std::string::npos) {
        bits = static_cast<unsigned>(
            static_cast<int>(std::strtol(network.c_str() + slash + 1, nullptr, 10)));
        network.resize(slash);
    }
    in_addr check{};
    if (bits > 32 || inet_pton(AF_INET, network.c_str(), &check) != 1) return false;
    if (bits == 0 || bits == 32) return address.s_addr == check.s_addr;
    const std::uint32_t mask = 0xFFFFFFFFu << (32 - bits);
    return ((ntohl(address.s_addr) ^ ntohl(check.s_addr)) & mask) == 0;
}

// Whether `name` is `entry` or lies in the domain `entry` names, both
// without case; one final dot of the entry and one leading dot are not
// part of the name.
bool nameEntryHolds(std::string_view name, std::string_view entry) {
    if (entry.ends_with('.')) entry.remove_suffix(1);
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.size() == name.size())
        return strncasecmp(entry.data(), name.data(), name.size()) == 0;
    return entry.size() < name.size() && name[name.size() - entry.size() - 1] == '.' &&
           strncasecmp(entry.data(), name.data() + name.size() - entry.size(), entry.size()) == 0;
}

// Whether no_proxy's `list` names `host` (as libcurl splits an address),
// read as Debian's libcurl 7.88 reads it, so that the program goes direct
// exactly where curl would: the whole list "*" names every host; otherwise
// the entries are separated by commas or blanks (spaces, tabs) and trimmed.
// An IPv4 host matches an address or a network of addresses; every other
// host, IPv6 addresses too (compared as libcurl writes them, compressed and
// without brackets), matches an entry of the same text or a domain it lies
// in. An entry with a port names no host.
bool excludedFromProxy(std::string_view host, std::string_view list) {
    if (host.empty()) return false;
    if (list == "*") return true;
    std::optional<in_addr> ipv4;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (in_addr address{}; inet_pton(AF_INET, std::string(host).c_str(), &address) == 1) {
        ipv4 = address;
    } else if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isBlank(list[i]))
            ++i;
        const std::size_t start = i;
        while (i < list.size() && !isBlank(list[i]) && list[i] != ',')
            ++i;
        const std::string_view entry = list.substr(start, i - start);
        if (!entry.empty() && (ipv4 ? ipv4EntryHolds(*ipv4, entry) : nameEntryHolds(host, entry)))
            return true;
        while (i < list.size() && isBlank(list[i]))
            ++i;
        while (i < list.size() && list[i] == ',')
            ++i;
    }
    return false;
}

// One part of an address split by libcurl, empty when it has none.
std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

std::string proxyFor(std::string_view address) {
    if (address.find('\0') != std::string_view::npos) return {};
    const std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), &curl_url_cleanup);
    if (!url) return {};
    // Split as the fetch splits it: blanks, GBK bytes, "%" sequences and dot
    // segments as written.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(),
                     CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK)
        return {};
    const std::string scheme = partOf(url.get(), CURLUPART_SCHEME);
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0)
        return {};
    // libcurl compares the host as it connects to it: an international name
    // in its ASCII form.
    std::string host = partOf(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
    if (host.empty()) host = partOf(url.get(), CURLUPART_HOST);
    return proxyForHost(scheme, host);
}

std::string proxyForHost(std::string_view scheme, std::string_view host) {
    std::string proxy = environmentValue(lowered(scheme) == "https" ? "https_proxy" : "http_proxy");
    if (proxy.empty()) proxy = environmentValue("all_proxy");
    if (proxy.empty()) return {};
    if (excludedFromProxy(host, environmentValue("no_proxy"))) return {};
    return proxy;
}

// An HTTP or HTTPS proxy gets plain-http requests in absolute form; the
// others (SOCKS) carry the connection itself.
bool isHttpProxy(std::string_view proxy) {
    const auto schemeEnd = proxy.find("://");
    if (schemeEnd == std::string_view::npos) return true;
    const std::string scheme = lowered(proxy.substr(0, schemeEnd));
    return scheme == "http" || scheme == "https";
}

} // namespace lm::net
