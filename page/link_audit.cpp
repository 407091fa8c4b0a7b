#include "page/link_audit.h"

#include "net/url.h"
#include "page/link_reader.h"
#include "page/page_text.h"
#include "page/utf8_cut.h"
#include "text/ascii.h"
#include "text/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

namespace lm::page {

namespace {

using page::utf8Head;
using page::utf8Tail;

// Bytes decoded and read at a time: the reading's buffers stay about this
// size whatever the page, small enough that the memory allocator keeps them
// between pages instead of giving them back to the system after each one.
constexpr std::size_t Chunk = 8 * 1024;
constexpr std::size_t SnippetContext = 80;
constexpr std::size_t MaxSnippetTag = 1024;
// A challenge page is small: its first bytes hold its words, form and
// scripts, and more links than this make it a page of the site.
constexpr std::size_t ChallengeScan = 256 * 1024;
constexpr int MaxChallengeLinks = 2;

using text::ascii::isSpace;
using text::ascii::lower;
using text::ascii::lowered;
using text::ascii::startsWithNoCase;
using text::ascii::trimmed;

// Appends `text` to `out` the way a reader sees it: every run of white space
// (no-break spaces included) becomes one blank, and none leads.
void appendCollapsed(std::string& out, std::string_view text, std::size_t cap) {
    for (std::size_t i = 0; i < text.size() && out.size() < cap; ++i) {
        const char c = text[i];
        const bool nbsp = static_cast<unsigned char>(c) == 0xC2 && i + 1 < text.size() &&
                          static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (isSpace(c) || nbsp) {
            if (nbsp) ++i;
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
}

std::string collapsed(std::string_view text) {
    std::string out;
    appendCollapsed(out, text, std::string::npos);
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void appendHtmlEscaped(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (attribute && c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

// The statuses by which a site says it will not show the page to this
// program: authentication, a proxy's authentication, too many requests, and
// the "unavailable" of challenge and rate-limiting front ends.
bool isBlockingStatus(long status) {
    return status == 401 || status == 403 || status == 407 || status == 429 || status == 503;
}

bool isHtmlType(std::string_view contentType) {
    const std::string type = lowered(trimmed(contentType.substr(0, contentType.find(';'))));
    return type.empty() || type == "text/html" || type == "application/xhtml+xml";
}

// Words, form fields and script names that the pages sites show a program
// instead of the page carry: a browser check, a captcha, a slider to drag.
// Lower case; the page's text is lowered (ASCII only) before the search.
constexpr std::string_view ChallengeMarkers[] = {"just a moment",
                                                 "attention required",
                                                 "verify you are human",
                                                 "are you a robot",
                                                 "are you human",
                                                 "security check",
                                                 "checking your browser",
                                                 "ddos protection",
                                                 "captcha",
                                                 "cf-challenge",
                                                 "cf_chl_",
                                                 "challenge-platform",
                                                 "cf-turnstile",
                                                 "安全验证",
                                                 "人机验证",
                                                 "验证码",
                                                 "访问验证",
                                                 "安全检查",
                                                 "滑动验证",
                                                 "滑块验证",
                                                 "拖动滑块",
                                                 "请完成验证"};

// Whether the first bytes of a page, read in `charset`, hold a challenge
// marker anywhere: in its title, its text, its forms or its scripts.
bool hasChallengeMarker(std::string_view body, const std::string& charset);

// Robots words ("noindex, nofollow", "none", "bot: noindex") into the flags.
void readRobotsWords(std::string_view words, bool& noindex, bool& nofollow) {
    std::string word;
    const auto take = [&] {
        // "bot: noindex" names one robot; the word after the colon counts.
        const std::size_t colon = word.rfind(':');
        if (colon != std::string::npos) word.erase(0, colon + 1);
        if (word == "noindex" || word == "none") noindex = true;
        if (word == "nofollow" || word == "none") nofollow = true;
        word.clear();
    };
    for (const char c : words) {
        if (c == ',' || isSpace(c))
            take();
        else
            word += lower(c);
    }
    take();
}

// The user's site as column 1 gives it: a host, maybe a port and a path,
// maybe with a scheme in front, read as an address is.
struct Target {
    std::string host; // as compared: without a trailing dot or a leading "www."
    int port = -1;    // -1: any
    std::string path; // empty: any

    static Target of(std::string_view typed) {
        std::string text(trimmed(typed));
        if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://"))
            text = "http://" + text.substr(text.starts_with("//") ? 2 : 0);
        Target target;
        const std::optional<net::Url> url = net::parseUrl(text);
        if (!url) return target;
        target.host = net::comparableHost(url->host);
        target.port = url->port;
        if (url->path != "/") target.path = url->path;
        return target;
    }

    bool matches(const net::Url& url) const {
        if (host.empty() || net::comparableHost(url.host) != host) return false;
        if (port >= 0 && url.port != port) return false;
        return net::pathWithin(url.path, path);
    }
};

struct Anchor {
    std::string href;
    std::string rel; // lower case
    std::string startTag;
    std::string text;
    std::string before;
    bool toUser = false;
    bool mayBeKept = false;
    bool relFollowable = true;
    std::string url;
};

bool hasChallengeMarker(std::string_view body, const std::string& charset) {
    // One pass over the text: at each byte only the markers that start with
    // it are compared, so a page without links costs next to nothing more.
    static const std::array<std::uint32_t, 256> startingWith = [] {
        static_assert(std::size(ChallengeMarkers) <= 32);
        std::array<std::uint32_t, 256> table{};
        for (std::size_t m = 0; m < std::size(ChallengeMarkers); ++m)
            table[static_cast<unsigned char>(ChallengeMarkers[m][0])] |= 1u << m;
        return table;
    }();
    try {
        Utf8Decoder decoder(charset);
        const std::string_view text = decoder.decode(body.substr(0, ChallengeScan), true);
        for (std::size_t i = 0; i < text.size(); ++i) {
            for (std::uint32_t markers = startingWith[static_cast<unsigned char>(lower(text[i]))];
                 markers != 0; markers &= markers - 1) {
                const std::string_view marker = ChallengeMarkers[std::countr_zero(markers)];
                if (text.size() - i < marker.size()) continue;
                std::size_t k = 1;
                while (k < marker.size() && lower(text[i + k]) == marker[k])
                    ++k;
                if (k == marker.size()) return true;
            }
        }
    } catch (...) {
        // Without memory to decode the page's start, it is read as a page.
    }
    return false;
}

class Reader final : public page::LinkHandler {
  public:
    Reader(const net::FetchFacts& facts, std::string_view target, std::string_view keyword)
        : target_(Target::of(text::toUtf8UnlessAscii(target))),
          keyword_(lowered(collapsed(text::toUtf8UnlessAscii(keyword)))), reading_(*this) {
        page_ = net::parseUrl(facts.finalAddress);
        if (page_ && !page_->web()) page_.reset();
        if (page_) pageHost_ = net::comparableHost(page_->host);
        base_ = page_;
        baseHost_ = pageHost_;
    }

    void parse(std::string_view body, const std::string& charset) {
        Utf8Decoder decoder(charset);
        do {
            const std::size_t n = std::min(body.size(), Chunk);
            reading_.feed(decoder.decode(body.substr(0, n), n == body.size()));
            body.remove_prefix(n);
        } while (!body.empty());
        reading_.finish();
    }

    LinkAudit& audit() { return audit_; }
    // Every link of the page, to the user or not.
    int pageLinks() const { return pageLinks_; }

  private:
    void base(std::string_view href) override {
        if (!base_) return;
        // A base that does not resolve leaves the page's own address.
        std::optional<net::Url> base = net::parseUrl(href, &*page_);
        if (base && base->web()) {
            base_ = std::move(base);
            baseHost_ = net::comparableHost(base_->host);
        }
    }

    void robots(std::string_view content) override {
        readRobotsWords(content, audit_.noindex, audit_.robotsNofollow);
    }

    void text(std::string_view text) override {
        // The reading text just before a link, and just after the links to
        // the user that still wait for theirs.
        if (text.size() >= SnippetContext) {
            recent_.assign(utf8Tail(text, SnippetContext));
        } else {
            recent_.append(text);
            if (recent_.size() > 4 * SnippetContext)
                recent_.erase(0, recent_.size() - SnippetContext);
        }
        for (std::size_t i = waitingFrom_; i < audit_.links.size(); ++i) {
            std::string& tail = tails_[i];
            if (tail.size() < SnippetContext) tail.append(utf8Head(text, SnippetContext));
        }
        while (waitingFrom_ < audit_.links.size() && tails_[waitingFrom_].size() >= SnippetContext)
            ++waitingFrom_;
    }

    // Into `clean`, keeping its buffer from link to link.
    static void cleanHref(std::string_view href, std::string& clean) {
        // As browsers do: tabs and line breaks inside are dropped, blanks around.
        while (!href.empty() && isSpace(href.front()))
            href.remove_prefix(1);
        while (!href.empty() && isSpace(href.back()))
            href.remove_suffix(1);
        clean.clear();
        for (const char c : href)
            if (c != '\t' && c != '\n' && c != '\r') clean += c;
    }

    // Once the kept places are full, only a link to the user that may rank
    // above every kept one is worth its address and snippet.
    bool mayBeKept(const Anchor& anchor) const {
        const AuditVerdict bestPossible =
            anchor.relFollowable ? AuditVerdict::Linked : AuditVerdict::LinkedNotFollowable;
        return audit_.links.size() < MaxKeptLinks || auditVerdictRank(bestPossible) < keptBestRank_;
    }

    void linkOpened(const page::PageLink& link) override {
        ++pageLinks_;
        // An area opens and closes inside the link around it; each link has
        // its own record until it closes, and records are kept for the next
        // links with their buffers.
        auto slot = std::find_if(open_.begin(), open_.end(),
                                 [](const auto& open) { return open.first == 0; });
        if (slot == open_.end()) slot = open_.emplace(open_.end());
        slot->first = link.id;
        Anchor& anchor = slot->second;
        anchor.text.clear();
        anchor.before.clear();
        anchor.startTag.clear();
        anchor.url.clear();
        anchor.toUser = anchor.mayBeKept = false;
        cleanHref(link.href, anchor.href);
        anchor.rel.assign(link.rel);
        std::transform(anchor.rel.begin(), anchor.rel.end(), anchor.rel.begin(), lower);
        bool noFollow = false;
        for (const std::string& word : relWords(anchor.rel))
            if (word == "nofollow" || word == "ugc" || word == "sponsored") noFollow = true;
        anchor.relFollowable = !noFollow;
        if (!base_) return;
        // Most links of a page are relative or plain absolute ones; only a
        // link whose host may be the user's needs the full resolution.
        const std::optional<std::string> quick = quickHost(anchor.href);
        if (quick && !quick->empty()) {
            const std::string host = net::comparableHost(*quick);
            if (host != pageHost_) {
                ++audit_.outbound;
                if (anchor.relFollowable) ++followableOutbound_;
            }
            if (host != target_.host) return;
            // The user's host, and the user's site has no path or port to
            // check: a link that cannot be kept needs no more.
            if (target_.path.empty() && target_.port < 0 && !mayBeKept(anchor)) {
                anchor.toUser = true;
                return;
            }
        } else if (quick && baseHost_ == pageHost_ && target_.host != pageHost_) {
            return; // relative: the page's own host, not the user's
        }
        const std::optional<net::Url> url = net::parseUrl(anchor.href, &*base_);
        if (!url || !url->web()) return;
        if ((!quick || quick->empty()) && net::comparableHost(url->host) != pageHost_) {
            ++audit_.outbound;
            if (anchor.relFollowable) ++followableOutbound_;
        }
        if (target_.matches(*url)) {
            anchor.toUser = true;
            anchor.mayBeKept = mayBeKept(anchor);
            if (!anchor.mayBeKept) return;
            anchor.url = url->href();
            anchor.before = std::string(utf8Tail(recent_, SnippetContext));
            anchor.startTag = "<" + link.tag->name;
            // A snippet shows the tag, not every byte a page may pack into it.
            for (const page::Attribute& attribute : link.tag->attributes) {
                if (anchor.startTag.size() > MaxSnippetTag) break;
                anchor.startTag += ' ';
                anchor.startTag += utf8Head(attribute.name, SnippetContext);
                anchor.startTag += "=\"";
                appendHtmlEscaped(anchor.startTag, utf8Head(attribute.value, MaxSnippetTag), true);
                anchor.startTag += '"';
            }
            anchor.startTag += '>';
        }
    }

    // The host of a plain http(s) link (letters, digits, dots and hyphens,
    // maybe a port), read directly; empty for a plain relative link (no
    // scheme, no "//"); nothing when the link needs the full parse to say.
    // For such a host the full parse only lowers the case, unless a label
    // is written "xn--" (it must decode to a valid label) or the host may be
    // an IPv4 number.
    static std::optional<std::string> quickHost(std::string_view href) {
        std::string_view rest;
        if (startsWithNoCase(href, "http://")) {
            rest = href.substr(7);
        } else if (startsWithNoCase(href, "https://")) {
            rest = href.substr(8);
        } else {
            const auto slash = [](char c) { return c == '/' || c == '\\'; };
            if (href.size() >= 2 && slash(href[0]) && slash(href[1])) return std::nullopt;
            const std::size_t end = href.find_first_of(":/?#\\");
            if (end == std::string_view::npos || href[end] != ':') return std::string();
            return std::nullopt; // a scheme: mailto:, javascript:, ftp:, ...
        }
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        const auto plain = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-';
        };
        if (host.empty() || !std::all_of(host.begin(), host.end(), plain)) return std::nullopt;
        for (std::size_t start = 0; start < host.size();) {
            const std::size_t end = std::min(host.find('.', start), host.size());
            if (end - start >= 4 && lower(host[start]) == 'x' && lower(host[start + 1]) == 'n' &&
                host[start + 2] == '-' && host[start + 3] == '-')
                return std::nullopt;
            start = end + 1;
        }
        // A last label that starts with a digit may be an IPv4 number.
        std::string_view last = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
        last.remove_prefix(last.find_last_of('.') + 1);
        if (!last.empty() && last.front() >= '0' && last.front() <= '9') return std::nullopt;
        if (colon != std::string_view::npos)
            return std::nullopt; // a port: the full parse tells a default one
        return lowered(host);
    }

    static std::vector<std::string> relWords(std::string_view rel) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : rel) {
            if (isSpace(c)) {
                if (!word.empty()) words.push_back(std::move(word));
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(std::move(word));
        return words;
    }

    void linkClosed(const page::PageLink& closed) override {
        const auto found = std::find_if(open_.begin(), open_.end(),
                                        [&](const auto& open) { return open.first == closed.id; });
        if (found == open_.end()) return;
        found->first = 0;
        const Anchor& anchor = found->second;
        if (!anchor.toUser) return;
        ++audit_.linksToUser;
        if (!anchor.mayBeKept) return;
        LinkToUser link;
        link.href = anchor.href;
        link.url = anchor.url;
        link.anchorText = closed.text;
        link.rel = relWords(anchor.rel);
        link.hasKeyword = lowered(link.anchorText).find(keyword_) != std::string::npos;
        link.followable = anchor.relFollowable;
        std::string snippet = anchor.before;
        snippet += anchor.startTag;
        appendHtmlEscaped(snippet, closed.text, false);
        snippet += "</a>";
        link.snippet = std::move(snippet);
        const int rank = auditVerdictRank(link.verdict());
        if (audit_.links.size() < MaxKeptLinks) {
            audit_.links.push_back(std::move(link));
            tails_.emplace_back();
        } else if (rank < keptBestRank_) {
            // A later link that ranks above every kept one takes the last
            // place, so that the verdict always rests on a kept link.
            audit_.links.back() = std::move(link);
            tails_.back().clear();
            waitingFrom_ = std::min(waitingFrom_, audit_.links.size() - 1);
        } else {
            return;
        }
        keptBestRank_ = std::min(keptBestRank_, rank);
    }

    Target target_;
    std::string keyword_;
    page::LinkReader reading_;
    std::optional<net::Url> page_, base_;
    std::string pageHost_, baseHost_;
    std::vector<std::pair<std::uint64_t, Anchor>> open_; // links opened, not yet closed
    std::string recent_;
    std::vector<std::string> tails_; // per link to the user: the text after it
    std::size_t waitingFrom_ = 0;
    int followableOutbound_ = 0;
    int pageLinks_ = 0;
    int keptBestRank_ = auditVerdictRank(AuditVerdict::NotHtml) + 1;
    LinkAudit audit_;

  public:
    void finish() {
        for (std::size_t i = 0; i < audit_.links.size(); ++i) {
            LinkToUser& link = audit_.links[i];
            appendHtmlEscaped(link.snippet, utf8Head(tails_[i], SnippetContext), false);
            link.snippet = collapsed(link.snippet);
            if (audit_.robotsNofollow) link.followable = false;
        }
        audit_.followableOutbound = audit_.robotsNofollow ? 0 : followableOutbound_;
    }
};

} // namespace

bool verdictHasLink(AuditVerdict verdict) {
    return verdictHasFollowableLink(verdict) || verdict == AuditVerdict::LinkedNotFollowable;
}

bool verdictHasFollowableLink(AuditVerdict verdict) {
    return verdict == AuditVerdict::Linked || verdict == AuditVerdict::LinkedOtherText;
}

int auditVerdictRank(AuditVerdict verdict) {
    return static_cast<int>(verdict);
}

namespace {

int bestLink(const std::vector<LinkToUser>& links) {
    int best = -1;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (best < 0 || auditVerdictRank(links[i].verdict()) <
                            auditVerdictRank(links[static_cast<std::size_t>(best)].verdict()))
            best = static_cast<int>(i);
    return best;
}

} // namespace

AuditVerdict LinkToUser::verdict() const {
    if (!followable) return AuditVerdict::LinkedNotFollowable;
    return hasKeyword ? AuditVerdict::Linked : AuditVerdict::LinkedOtherText;
}

LinkAudit auditLinks(std::string_view body, const net::FetchFacts& facts, std::string_view target,
                     std::string_view keyword) {
    LinkAudit audit;
    std::string robots = facts.robotsTag;
    readRobotsWords(robots, audit.noindex, audit.robotsNofollow);
    if (facts.noAnswer != net::NoAnswerReason::None) {
        audit.verdict = AuditVerdict::NotFetched;
        audit.reason = net::noAnswerCode(facts.noAnswer);
        return audit;
    }
    if (isBlockingStatus(facts.status)) {
        audit.verdict = AuditVerdict::Blocked;
        audit.reason = "http_status";
        return audit;
    }
    // An error page that still carries the link is no proof of it.
    if (facts.status < 200 || facts.status > 299) {
        audit.verdict = AuditVerdict::NotFetched;
        audit.reason = "http_status";
        return audit;
    }
    if (!isHtmlType(facts.contentType)) {
        audit.verdict = AuditVerdict::NotHtml;
        return audit;
    }
    // Some servers compress without being asked; the request never asks.
    std::string decoded;
    const std::string coding = lowered(trimmed(facts.contentEncoding));
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        Inflated page = inflated(body, coding != "deflate", MaxReadBytes);
        // A stream cut where the fetch itself stopped is read as far as it
        // goes, as any page cut short; one cut or damaged in a whole answer
        // is no page: its missing link says nothing.
        if (page.broken || (page.cut && facts.end == net::FetchEnd::Complete)) {
            audit.verdict = AuditVerdict::NotFetched;
            audit.reason = "content_decoding";
            return audit;
        }
        decoded = std::move(page.text);
        body = decoded;
    } else if (!coding.empty() && coding != "identity") {
        audit.verdict = AuditVerdict::NotHtml;
        audit.reason = "content_encoding";
        return audit;
    }
    const bool cut = body.size() > MaxReadBytes;
    body = body.substr(0, MaxReadBytes);

    const PageCharset charset = pageCharset(body, facts.contentType);
    audit.charset = charset.name;
    audit.charsetSource = charset.source;
    // The BOM is no part of the text.
    if (charset.source == "bom") body.remove_prefix(charset.name == "UTF-8" ? 3 : 2);
    Reader reader(facts, target, keyword);
    try {
        reader.parse(body, charset.name);
        reader.finish();
    } catch (...) {
        // Memory ran out on a monstrous page: keep what was read so far.
    }
    LinkAudit read = std::move(reader.audit());
    read.charset = std::move(audit.charset);
    read.charsetSource = std::move(audit.charsetSource);
    read.noindex = read.noindex || audit.noindex;
    read.robotsNofollow = read.robotsNofollow || audit.robotsNofollow;
    if (audit.robotsNofollow) {
        for (LinkToUser& link : read.links)
            link.followable = false;
        read.followableOutbound = 0;
    }

    read.best = bestLink(read.links);
    if (read.best >= 0) {
        read.verdict = read.links[static_cast<std::size_t>(read.best)].verdict();
    } else if (reader.pageLinks() <= MaxChallengeLinks && hasChallengeMarker(body, charset.name)) {
        // The shape of a challenge: next to no links, and a challenge's
        // words, form or script. A page of the site without the link is
        // not_linked, whatever its title says.
        read.verdict = AuditVerdict::Blocked;
        read.reason = "challenge";
    } else if (facts.end != net::FetchEnd::Complete) {
        read.verdict = AuditVerdict::NotFetched;
        read.reason = net::fetchEndCode(facts.end);
    } else {
        read.verdict = AuditVerdict::NotLinked;
    }
    if (cut && read.reason.empty()) read.reason = "read_cap";
    return read;
}

} // namespace lm::page
