// The link audit: a second reading of the partner page that the backlink
// check fetched, with an HTML parser, the way a browser and a search engine
// read it. It works on the bytes already fetched and sends no request; it
// never touches the table, so the cells of the backlink check stay exactly
// what that check wrote.
#pragma once

#include "net/fetch.h"
#include "text/code_table.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::page {

enum class AuditVerdict {
    Linked,              // a followable link to the user with the keyword
    LinkedOtherText,     // a followable link to the user, with other anchor text
    LinkedNotFollowable, // only links that are nofollow, ugc, sponsored, or robots nofollow
    NotLinked,           // the page arrived whole as HTML with a success status, no link
    Blocked,             // 401, 403, 407, 429, 503, or a page with a challenge's shape
    NotFetched,          // no answer, another status, a page cut short or undecodable
    NotHtml,             // the answer is not an HTML page
};

// The codes the store and the command line write: one table read both ways
// (text::codeOf, text::valueOfCode).
inline constexpr std::array<text::CodeRow<AuditVerdict>, 7> AuditVerdictTable{{
    {AuditVerdict::Linked, "linked"},
    {AuditVerdict::LinkedOtherText, "linked_other_text"},
    {AuditVerdict::LinkedNotFollowable, "linked_not_followable"},
    {AuditVerdict::NotLinked, "not_linked"},
    {AuditVerdict::Blocked, "blocked"},
    {AuditVerdict::NotFetched, "not_fetched"},
    {AuditVerdict::NotHtml, "not_html"},
}};
constexpr const auto& codeTable(AuditVerdict) {
    return AuditVerdictTable;
}
constexpr const char* auditVerdictCode(AuditVerdict verdict) {
    return text::codeOf(verdict);
}

// Linked, LinkedOtherText or LinkedNotFollowable: the page links to the user.
bool verdictHasLink(AuditVerdict verdict);
// Linked or LinkedOtherText: a link to the user that a search engine follows.
bool verdictHasFollowableLink(AuditVerdict verdict);
// Best first: the order in which several links to the user are ranked.
int auditVerdictRank(AuditVerdict verdict);

// One link of the page that points to the user's site. Texts are UTF-8.
struct LinkToUser {
    std::string href;             // as written in the page
    std::string url;              // resolved against the page's address and <base href>
    std::string anchorText;       // as a reader sees it: entities decoded, white space collapsed
    std::vector<std::string> rel; // the rel words, lower case
    bool hasKeyword = false;
    bool followable = false; // no nofollow, ugc or sponsored, and no robots nofollow
    std::string snippet;     // a short piece of the page around the link
    AuditVerdict verdict() const;
};

// The audit reads at most this much of a page (search engines index no more
// of one), and keeps at most this many of its links to the user.
inline constexpr std::size_t MaxReadBytes = 15u << 20;
inline constexpr std::size_t MaxKeptLinks = 100;

struct LinkAudit {
    AuditVerdict verdict = AuditVerdict::NotFetched;
    // Why the page was not fetched or was blocked: a NoAnswerReason code,
    // "http_status", "cap", "stall", "timeout", "error", "content_decoding"
    // (a gzip or deflate body cut short, damaged or failing its check),
    // "challenge"; why it
    // is not HTML: "content_encoding" (a compression the audit cannot
    // decode); "read_cap" when the page was longer than MaxReadBytes and only
    // its start was read; or empty.
    std::string reason;
    std::string charset;         // the character set the page was read in
    std::string charsetSource;   // "http", "bom", "meta", "detected" or "default"
    bool noindex = false;        // robots meta or X-Robots-Tag
    bool robotsNofollow = false; // robots meta or X-Robots-Tag
    int outbound = 0;            // http(s) links to other hosts than the page's
    int followableOutbound = 0;
    // The page's links to the user in page order, at most MaxKeptLinks of
    // them: the first ones, the last place going to a later one that ranks
    // above them all.
    std::vector<LinkToUser> links;
    int linksToUser = 0; // all of them
    int best = -1;       // the link of `links` the verdict rests on, or -1
};

// Reads `body` as fetched with `facts` and looks for links to `target`
// (column 1, GBK) with `keyword` (column 2, GBK). Defined for any input:
// broken HTML, odd encodings and huge pages give a verdict, never a crash.
LinkAudit auditLinks(std::string_view body, const net::FetchFacts& facts, std::string_view target,
                     std::string_view keyword);

} // namespace lm::page
