// The proxy a request goes through, chosen from the environment as curl
// chooses it; the fetch (net/fetch) sets it on each request it makes.
#pragma once

#include <string>
#include <string_view>

namespace lm::net {

// The proxy the environment names for `address` (empty: connect directly):
// http_proxy for http, https_proxy for https, else ALL_PROXY, each in
// lower or upper case, the lower first; none when the host matches
// no_proxy as Debian's libcurl 7.88 reads it: "*" alone matches every host;
// otherwise a list separated by commas or blanks of host names (which also
// cover their subdomains; one leading and one final dot ignored), IPv4
// addresses and networks ("10.0.0.0/8"), and IPv6 addresses written as
// libcurl writes them ("::1"). A proxy without a scheme is an HTTP proxy.
// None for an address that libcurl cannot split or whose scheme is neither
// http nor https.
std::string proxyFor(std::string_view address);

// proxyFor of an address already split: its scheme, and its host as libcurl
// connects to it (an international name in its ASCII form, an IPv6 address
// in brackets).
std::string proxyForHost(std::string_view scheme, std::string_view host);

// An HTTP or HTTPS proxy gets plain-http requests in absolute form; the
// others (SOCKS) carry the connection itself.
bool isHttpProxy(std::string_view proxy);

} // namespace lm::net
