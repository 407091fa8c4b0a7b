// Web addresses as browsers read them: the URL standard's parser for http
// and https (with relative references resolved against a base), hosts
// mapped to ASCII by UTS #46 as browsers do it (ICU) and IPv6 hosts in their
// standard form, and the comparisons the program makes between the addresses
// a page links to and the user's site.
//
// Addresses of other schemes (mailto:, javascript:, ftp:) are recognised by
// their scheme only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lm::net {

struct Url {
    std::string scheme;   // lower case
    std::string username; // percent-encoded as the standard does
    std::string password;
    std::string
        host; // lower-case ASCII, IPv4 dotted, IPv6 compressed in brackets; empty for other schemes
    int port = -1;    // -1: none, or the scheme's default
    std::string path; // percent-encoded, dot segments resolved
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool web() const { return scheme == "http" || scheme == "https"; }
    // The address written out again, as a browser shows it.
    std::string href() const;
};

// Parses `input` as a page's href does: tabs and line breaks removed, blanks
// and controls trimmed, "\" read as "/", relative references resolved against
// `base` (an http or https address). Nothing for an address a browser would
// not follow (an empty host, a port above 65535, an invalid IPv6 address, a
// host UTS #46 rejects such as "xn--zz.com", a relative reference without a
// base).
std::optional<Url> parseUrl(std::string_view input, const Url* base = nullptr);

// A host as the program compares it: without one trailing dot and without
// one leading "www.".
std::string comparableHost(std::string_view host);

// Whether `path` lies at or under `within`, both compared percent-decoded and
// by whole segments: "/blog" holds "/blog" and "/blog/x", never "/blogspam".
// An empty `within` or "/" holds every path.
bool pathWithin(std::string_view path, std::string_view within);

std::string percentDecoded(std::string_view text);

// `address` with the user name and password of its authority removed and
// every other byte as written; addresses without them are returned as given.
// The address is read as a browser reads it (a page's link, a typed partner
// page): only http and https and their kin have an authority, and "\\" ends it.
std::string withoutCredentials(std::string_view address);

// The same for an address as libcurl reads and writes it: a proxy setting
// ("scheme://" optional, any scheme), the address of a fetch as libcurl
// writes it out. The authority starts after "://" (or at the start) and ends
// at the first "/".
std::string withoutCredentialsAsCurlReads(std::string_view address);

} // namespace lm::net
