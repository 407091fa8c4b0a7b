// What a run's news becomes before any channel sends it: the digest, one
// entry per change of a partner, said alike by the e-mail and the webhook.
// Nothing here sends, reads a clock or touches a file: the run, its end and
// the addresses are given, so that a digest composed twice is the same bytes.
#pragma once

#include "history/run_findings.h"
#include "table/link_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lm::alerts {

// One change of one partner (UTF-8 throughout).
struct DigestEntry {
    std::vector<int> rows; // the data rows naming the partner, in table order
    std::string rowNames;  // as the window names them, "序列 2、序列 5"
    std::string domain, target, keyword;
    // The change's code as --changes writes it, or "blocked" or "not_html"
    // when the partner's page began to be in that state.
    std::string change;
    std::string before, after;
};

struct Digest {
    std::int64_t run = 0;             // the run's number in the store
    std::int64_t finishedAtMs = 0;    // when it ended, milliseconds since 1970 (UTC)
    std::vector<DigestEntry> entries; // partner by partner, in the order of the run's rows

    // A run without news: nothing to send.
    bool empty() const { return entries.empty(); }
};

// The news of a run: each partner's changes but "not_fetched_twice" (a page
// that stays unreachable is no news every day, and a page without answer is
// told where the run is watched), then "blocked" and "not_html" when the
// partner's page began to be so. The table gives the rows' names, target and
// keyword.
Digest composeDigest(const history::RunFindings& findings, const table::LinkTable& table,
                     std::int64_t run, std::int64_t finishedAtMs);

// Who a digest mail is from and to. The addresses come from the user's
// settings; each ends at its first control character (a line break would
// start a header of its own).
struct MailAddressing {
    std::string from;            // "monitor@example.com"
    std::vector<std::string> to; // one or more addresses
};

// The subject as a person reads it (UTF-8): "友情链接监控：2 个伙伴失去链接",
// a part for each kind of change, the most urgent first, counting partners.
std::string digestSubject(const Digest& digest);

// `utf8` as RFC 2047 encoded-words (UTF-8, B encoding), folded so that no
// header line exceeds 76 characters when the first line already holds
// `firstLineUsed` characters ("Subject: " is 9): each word holds whole
// characters and at most 75 characters, continuation lines begin with a
// space. Empty for an empty text.
std::string encodedWords(std::string_view utf8, std::size_t firstLineUsed);

// The whole message as an SMTP server takes it: headers (From, To, Subject,
// Date, Message-ID, MIME-Version, Content-Type text/plain; charset=UTF-8,
// Content-Transfer-Encoding base64), a blank line and the body in base64,
// every line ending in CRLF. Base64 because the body carries texts from
// pages and the table: it passes any relay whether or not it takes 8-bit
// mail, keeps every line short, and no byte of a value can end a line.
// The Message-ID is the run's, so the same digest is the same message.
std::string digestMail(const Digest& digest, const MailAddressing& addressing);

// Any plain-text mail of the program's, written as the digest's is: the
// same headers, `subject` and `body` (UTF-8, CRLF line ends) encoded alike,
// dated `dateMs`, its Message-ID "<linkmonitor.<messageKey>@<sender's
// domain>>". The alert dialog's test mail is one.
std::string plainTextMail(const MailAddressing& addressing, std::string_view subject,
                          std::string_view body, std::int64_t dateMs, std::string_view messageKey);

// The plain-text body of the mail (UTF-8, CRLF line ends): each partner
// with its rows, domain, target and keyword, each change with before and
// after, and a total.
std::string digestMailBody(const Digest& digest);

// The webhook's body: {"run": N, "finished_at": "2026-12-13T22:30:00Z",
// "findings": [{"rows": [2, 5], "domain": …, "target": …, "keyword": …,
// "change": …, "before": …, "after": …}, …]}.
std::string digestJson(const Digest& digest);

// The time as RFC 5322 writes it in a Date header, in UTC:
// "Sun, 13 Dec 2026 22:30:00 +0000".
std::string mailDate(std::int64_t msSince1970);
// The time as RFC 3339 writes it, in UTC: "2026-12-13T22:30:00Z".
std::string isoTime(std::int64_t msSince1970);

} // namespace lm::alerts
