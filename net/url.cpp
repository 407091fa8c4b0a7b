/*
 * Parses http and https addresses by the URL standard and offers helpers that compare hosts and
 * paths and strip credentials. parseUrl trims and cleans the input, reads the scheme, and hands
 * web addresses to withAuthority or, against a base, to relative; both end in finish, which builds
 * path, query and fragment. readAuthority splits userinfo, host and port and passes the host to
 * parseHost. That function either parses a bracketed IPv6 address or percent-decodes the host,
 * maps it through one shared ICU processor, refuses forbidden characters and reads a host ending
 * in a number as IPv4.
 */
#include "net/url.h"

#include "text/ascii.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace lm::net {

namespace {

using text::ascii::isAlpha;
using text::ascii::isDigit;
using text::ascii::isHexDigit;
using text::ascii::lower;

bool isSlash(char c) {
    return c == '/' || c == '\\'; // in http and https "\" is "/"
}
// Callers pass only digits or hex letters; lower-casing maps both "A".."F" and "a".."f" to 10..15.
int hexValue(char c) {
    return isDigit(c) ? c - '0' : lower(c) - 'a' + 10;
}

// -1 marks a scheme without a default port; withoutCredentials uses that to cut userinfo only from
// http and https.
int defaultPort(std::string_view scheme) {
    return scheme == "http" ? 80 : scheme == "https" ? 443 : -1;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool encoded(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c >= 0x7F) return true;
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    switch (set) {
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return query;
    case EncodeSet::SpecialQuery:
        return query || c == '\'';
    case EncodeSet::Path:
        return query || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return query || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
               c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// Each encoded byte becomes "%" and two upper-case hex digits: a space gives "%20", byte 0xC3
// gives "%C3"; "%" is in no set, so existing escapes stay as written.
std::string percentEncoded(std::string_view text, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (encoded(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool isSingleDot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
// Lower-cases at most six bytes before comparing, so ".%2E" and "%2E%2e" count as ".." just like
// the plain form.
bool isDoubleDot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string l;
    for (const char c : s)
        l += lower(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Reads path segments from `input` (no query, no fragment) onto `segments`.
void readPath(std::string_view input, std::vector<std::string>& segments) {
    std::size_t start = 0;
    // Runs one step past the end so the last segment is handled with `last` set; a slash or
    // backslash closes every other segment.
    for (std::size_t i = 0;; ++i) {
        if (i < input.size() && !isSlash(input[i])) continue;
        const std::string_view segment = input.substr(start, i - start);
        const bool last = i >= input.size();
        // ".." drops the previous segment (none at the root) and, at the end, leaves an empty one
        // so the path keeps a trailing slash: "a/b/.." gives "/a/", "a/.." gives "/".
        if (isDoubleDot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (isSingleDot(segment)) {
            // "." adds nothing, except at the end, where "a/." gives "/a/".
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percentEncoded(segment, EncodeSet::Path));
        }
        if (last) break;
        start = i + 1;
    }
}

// A "0x" or "0X" prefix means hex, another leading 0 octal, else decimal; "0x" alone is 0, and
// "09" is nothing because 9 is no octal digit.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const bool ok = radix == 16   ? isHexDigit(c)
                        : radix == 10 ? isDigit(c)
                                      : c >= '0' && c <= '7';
        if (!ok) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hexValue(c));
        // Pinned at 2^32, so a long run of digits cannot overflow and still fails the range check
        // in ipv4Host.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull; // out of range, and stays so
    }
    return value;
}

// Always returns at least one part: "" gives [""], "a." gives ["a", ""].
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == by) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// One trailing dot is ignored; the last label counts as a number when it is all decimal digits or
// "0x" plus hex digits, so "example.123" is sent to ipv4Host and fails there.
bool endsInANumber(std::string_view host) {
    std::vector<std::string_view> parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x' &&
           last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<std::string> ipv4Host(std::string_view host) {
    std::vector<std::string_view> parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        if (part.empty()) return std::nullopt;
        const auto n = ipv4Number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With n parts the last may use 5 - n bytes: below 2^32 for one part, below 256 for four.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// An IPv6 address as the URL standard parses it ("[" and "]" removed):
// eight 16-bit pieces, "::" once for a run of zero pieces, the last 32 bits
// maybe as a dotted IPv4 address of four decimal numbers without leading
// zeros. Nothing for anything else.
std::optional<std::array<std::uint16_t, 8>> ipv6Address(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
    // A leading colon must open "::"; compression then starts at piece 1, and piece 0 stays zero.
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        i = 2;
        compress = ++piece;
    }
    while (i < input.size()) {
        if (piece == 8) return std::nullopt;
        // A colon here is the second of "::", the first having been consumed after the previous
        // piece; a second "::" fails.
        if (input[i] == ':') {
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits per piece; a fifth then fails at the check below.
        while (length < 4 && isHexDigit(at(i))) {
            value = value * 16 + static_cast<unsigned>(hexValue(input[i]));
            ++i;
            ++length;
        }
        // A dot after the digits means they began an embedded IPv4 address: back up to their
        // start, which needs two pieces left, so piece is at most 6.
        if (at(i) == '.') {
            if (length == 0 || piece > 6) return std::nullopt;
            i -= length;
            int numbersSeen = 0;
            while (i < input.size()) {
                if (numbersSeen > 0) {
                    if (input[i] != '.' || numbersSeen >= 4) return std::nullopt;
                    ++i;
                }
                if (!isDigit(at(i))) return std::nullopt;
                int number = -1;
                while (isDigit(at(i))) {
                    if (number == 0) return std::nullopt; // a leading zero
                    number = (number < 0 ? 0 : number * 10) + (input[i] - '0');
                    if (number > 255) return std::nullopt;
                    ++i;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + number);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++piece;
            }
            if (numbersSeen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A single colon at the end, as in "1:", is invalid.
            if (i == input.size()) return std::nullopt;
        } else if (i < input.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // For "1::2" the parse leaves 1 in piece 0 and 2 in piece 2 with compression at 2; one swap
    // moves the 2 to piece 7, giving 1,0,0,0,0,0,0,2.
    if (compress) {
        std::size_t swaps = piece - *compress;
        for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps)
            std::swap(address[piece], address[*compress + swaps - 1]);
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// The address written out as the URL standard does: lower-case hex without
// leading zeros, the first longest run of two or more zero pieces as "::".
std::string ipv6Text(const std::array<std::uint16_t, 8>& address) {
    // compress stays 8 (none) unless a run of two or more zeros is found; only a strictly longer
    // run replaces it, so the first of equal runs wins.
    std::size_t compress = 8, longest = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > longest) {
            compress = i;
            longest = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == compress) {
            // The run shows as "::" at the start and as one more ":" elsewhere, since the previous
            // piece already wrote its colon: 1,0,0,0,0,0,0,1 gives "1::1".
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        bool digits = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (address[i] >> shift) & 0xF;
            // Skips leading zero digits but always writes the last, so a zero piece shows as "0".
            if (digit != 0 || digits || shift == 0) {
                out += hex[digit];
                digits = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

// The UTS #46 processor the URL standard asks for: non-transitional, with
// the bidi and joiner checks, without the STD3 rules. Made once; ICU's
// processor may be used by every thread at once. Never freed: detached
// workers may still read addresses while the process exits.
const UIDNA* idnaProcessor() {
    // A function-local static, so C++ initializes it once even when first calls race; a failed
    // open stays null, and every later non-ASCII host then fails.
    static const UIDNA* const processor = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return processor;
}

// Whether a label of `domain` (split at ".") starts with "xn--" in any case.
bool hasPunycodeLabel(std::string_view domain) {
    for (const std::string_view label : split(domain, '.'))
        if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-')
            return true;
    return false;
}

// The URL standard's "domain to ASCII" (UTS #46 ToASCII as browsers run it):
// CheckHyphens and VerifyDnsLength off, so that "ab--c", "-x" and empty or
// long labels pass, while "xn--" labels are decoded and must hold a valid
// label. An ASCII domain without "xn--" labels only changes case, as the
// standard itself says; it skips ICU.
std::optional<std::string> domainToAscii(std::string_view domain) {
    bool ascii = true;
    for (const char c : domain)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Pure ASCII without "xn--" labels is only lower-cased: "Example.COM" gives "example.com"
    // without ICU.
    if (ascii && !hasPunycodeLabel(domain)) {
        std::string out(domain);
        for (char& c : out)
            c = lower(c);
        return out;
    }
    const UIDNA* processor = idnaProcessor();
    // ICU counts in 32-bit lengths.
    constexpr std::size_t Longest = (std::numeric_limits<std::int32_t>::max() - 16) / 4;
    if (processor == nullptr || domain.size() > Longest) return std::nullopt;
    constexpr std::uint32_t Ignored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Four output bytes per input byte plus 16 is a first guess; on overflow ICU returns the
    // length it needs, and the second attempt uses exactly that.
    std::string out(domain.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // The hyphen, empty-label and length errors are the ones the standard turns off; any
        // other, such as bad Punycode or a failed bidi check, rejects the host.
        if (U_FAILURE(status) || (info.errors & ~Ignored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// The host of an http or https address as the URL standard parses it: an
// IPv6 address in brackets, compressed and in lower case; otherwise
// percent-decoded, mapped to ASCII by UTS #46, and read as IPv4 when it ends
// in a number. Nothing for a host a browser refuses.
std::optional<std::string> parseHost(std::string_view input) {
    if (input.empty()) return std::nullopt;
    if (input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = ipv6Address(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        // Returned in brackets in standard form: "[0:0::1]" gives "[::1]".
        return "[" + ipv6Text(*address) + "]";
    }
    // Decoded before mapping, so "ex%41mple.com" maps like "exAmple.com", to "example.com".
    const std::optional<std::string> mapped = domainToAscii(percentDecoded(input));
    if (!mapped || mapped->empty()) return std::nullopt;
    const std::string& host = *mapped;
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        // Checked on the mapped ASCII, so a "/" that came from a decoded "%2F" is refused too.
        if (u <= 0x20 || u == 0x7F ||
            std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return std::nullopt;
    }
    if (endsInANumber(host)) return ipv4Host(host);
    return host;
}

// The authority and what follows it: "user:pass@host:port/path?query#fragment".
bool readAuthority(std::string_view input, Url& url, std::size_t& end) {
    end = input.find_first_of("/\\?#");
    if (end == std::string_view::npos) end = input.size();
    std::string_view authority = input.substr(0, end);
    // The last "@" before the end splits off userinfo, so "a@b@host" has user "a%40b".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        // The first colon splits user from password; later colons stay in the password, encoded as
        // "%3A".
        const std::size_t colon = userinfo.find(':');
        url.username = percentEncoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            url.password = percentEncoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        authority.remove_prefix(at + 1);
    }
    std::size_t colon = std::string_view::npos;
    // For a bracketed host a port colon must follow "]" directly; otherwise the first colon starts
    // the port.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        colon = authority.find(':');
    }
    const auto host = parseHost(authority.substr(0, colon));
    if (!host) return false;
    url.host = *host;
    url.port = -1;
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        // Digits only, checked against 65535 while reading so a long run cannot overflow; an empty
        // port after ":" leaves none.
        if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (!port.empty()) {
            long value = 0;
            for (const char c : port) {
                value = value * 10 + (c - '0');
                if (value > 65535) return false;
            }
            if (value != defaultPort(url.scheme)) url.port = static_cast<int>(value);
        }
    }
    return true;
}

// The path, query and fragment after the authority or of a relative
// reference; `segments` holds the path so far.
Url finish(Url url, std::vector<std::string> segments, std::string_view rest, bool readsPath) {
    const std::size_t pathEnd = rest.find_first_of("?#");
    if (readsPath) {
        std::string_view path = rest.substr(0, pathEnd);
        // One leading slash separates the path from the authority; readPath splits the rest.
        if (!path.empty() && isSlash(path.front())) path.remove_prefix(1);
        readPath(path, segments);
    }
    url.path.clear();
    for (const std::string& segment : segments)
        url.path += "/" + segment;
    if (url.path.empty()) url.path = "/";
    if (pathEnd != std::string_view::npos) {
        rest.remove_prefix(pathEnd);
        const std::size_t hash = rest.find('#');
        // After the cut `rest` starts at "?" or "#", and the query runs up to the "#": "?a#b"
        // gives query "a" and fragment "b".
        if (rest.front() == '?')
            url.query = percentEncoded(
                rest.substr(1, hash == std::string_view::npos ? rest.npos : hash - 1),
                EncodeSet::SpecialQuery);
        if (hash != std::string_view::npos)
            url.fragment = percentEncoded(rest.substr(hash + 1), EncodeSet::Fragment);
    }
    return url;
}

// Undoes finish's joining: "/a/b" gives ["a", "b"], "/" gives [""], and empty gives none.
std::vector<std::string> segmentsOf(std::string_view path) {
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    for (const std::string_view s : split(path.substr(1), '/'))
        segments.emplace_back(s);
    return segments;
}

std::optional<Url> withAuthority(Url url, std::string_view rest) {
    while (!rest.empty() && isSlash(rest.front()))
        rest.remove_prefix(1);
    std::size_t end = 0;
    if (!readAuthority(rest, url, end)) return std::nullopt;
    return finish(std::move(url), {}, rest.substr(end), true);
}

// "//h/x" takes a new authority, "/x" keeps the base authority with a new path, "", "?q" and "#f"
// keep the base path, and anything else replaces the base path's last segment.
std::optional<Url> relative(std::string_view rest, const Url& base) {
    Url url;
    url.scheme = base.scheme;
    if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1]))
        return withAuthority(std::move(url), rest);
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
    if (!rest.empty() && isSlash(rest.front())) return finish(std::move(url), {}, rest, true);
    std::vector<std::string> segments = segmentsOf(base.path);
    if (rest.empty() || rest.front() == '?' || rest.front() == '#') {
        // An empty or fragment-only reference keeps the base query; "?q" gets its own in finish.
        if (rest.empty() || rest.front() == '#') url.query = base.query;
        url = finish(std::move(url), std::move(segments), rest, false);
        return url;
    }
    // Base "/a/b" with "c" gives "/a/c"; ".." in `rest` can then remove base segments as well.
    if (!segments.empty()) segments.pop_back();
    return finish(std::move(url), std::move(segments), rest, true);
}

} // namespace

// Only "%" with two hex digits decodes; "%4" or "%zz" stays as written, and a decoded byte may be
// any value, a control or a slash included.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
            isHexDigit(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Url::href() const {
    if (!web()) return scheme + ":" + path;
    std::string out = scheme + "://";
    // The "@" is written only when a user name or password is set; an empty user with password "p"
    // gives ":p@".
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += '@';
    }
    out += host;
    if (port >= 0) out += ":" + std::to_string(port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// Strips C0 controls and spaces at both ends, then every tab, CR and LF inside.
std::optional<Url> parseUrl(std::string_view raw, const Url* base) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (const char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    Url url;
    std::size_t schemeEnd = 0;
    // A scheme is a letter then letters, digits, "+", "-" or ".", ended by ":"; "//h/x" or
    // "page.html" have none.
    if (!input.empty() && isAlpha(input[0])) {
        std::size_t j = 1;
        while (j < input.size() && (isAlpha(input[j]) || isDigit(input[j]) || input[j] == '+' ||
                                    input[j] == '-' || input[j] == '.'))
            ++j;
        if (j < input.size() && input[j] == ':') {
            for (std::size_t k = 0; k < j; ++k)
                url.scheme += lower(input[k]);
            schemeEnd = j + 1;
        }
    }
    const std::string_view rest = std::string_view(input).substr(schemeEnd);
    if (url.scheme.empty()) {
        if (base == nullptr || !base->web()) return std::nullopt;
        return relative(rest, *base);
    }
    if (!url.web()) {
        url.path = std::string(rest);
        return url;
    }
    // With the base's scheme, "http:page" resolves against an http base as "page" would.
    if (base != nullptr && base->scheme == url.scheme) return relative(rest, *base);
    return withAuthority(std::move(url), rest);
}

std::string comparableHost(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.starts_with("www.")) host.remove_prefix(4);
    return std::string(host);
}

bool pathWithin(std::string_view path, std::string_view within) {
    // Trailing slashes are dropped so "/blog/" and "/blog" behave alike; "/" thus becomes empty
    // and holds every path.
    std::string inner = percentDecoded(within);
    while (!inner.empty() && inner.back() == '/')
        inner.pop_back();
    if (inner.empty()) return true;
    const std::string outer = percentDecoded(path);
    return outer.starts_with(inner) && (outer.size() == inner.size() || outer[inner.size()] == '/');
}

namespace {

// `address` less the user name and password of the authority that begins at
// `start` and ends at the first of `ends`: everything from `start` through
// the last "@" before that end; as given when there is none.
std::string withoutUserinfo(std::string_view address, std::size_t start, std::string_view ends) {
    std::size_t end = address.find_first_of(ends, start);
    if (end == std::string_view::npos) end = address.size();
    const std::size_t at = address.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, start));
    out += address.substr(start + at + 1);
    return out;
}

} // namespace

std::string withoutCredentials(std::string_view address) {
    std::size_t i = 0;
    // Leading blanks are skipped for reading the scheme but kept in the result, since only the
    // userinfo is cut.
    while (i < address.size() && static_cast<unsigned char>(address[i]) <= 0x20)
        ++i;
    std::size_t j = i;
    while (j < address.size() && (isAlpha(address[j]) || isDigit(address[j]) || address[j] == '+' ||
                                  address[j] == '-' || address[j] == '.'))
        ++j;
    std::string scheme;
    for (std::size_t k = i; k < j; ++k)
        scheme += lower(address[k]);
    // Only http and https have a default port here, so "mailto:a@b" comes back unchanged.
    if (j == i || j >= address.size() || address[j] != ':' || defaultPort(scheme) < 0)
        return std::string(address);
    std::size_t start = j + 1;
    while (start < address.size() && isSlash(address[start]))
        ++start;
    return withoutUserinfo(address, start, "/\\?#");
}

std::string withoutCredentialsAsCurlReads(std::string_view address) {
    // Without "://" the authority starts at the first byte: "user:pw@proxy:3128" gives
    // "proxy:3128".
    const std::size_t schemeEnd = address.find("://");
    return withoutUserinfo(address, schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3, "/");
}

} // namespace lm::net
