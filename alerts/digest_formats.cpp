// The digest as the channels send it: the mail (subject, headers, body) and
// the webhook's JSON.
#include "alerts/digest.h"

#include "text/ascii.h"
#include "text/codec.h"
#include "text/safe_text.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

namespace lm::alerts {
namespace {

// What each kind of change says in the subject, after "N 个伙伴", the most
// urgent first: what was lost, what the program can no longer read, what
// fell, then what was gained.
struct SubjectPart {
    // Views of string literals, so they stay valid for the program's whole run.
    std::string_view code, text;
};
// digestSubject walks this table in order, so its order is the subject's order, and a change code
// not listed here never reaches the subject.
constexpr std::array<SubjectPart, 9> SubjectParts{{
    {"link_lost", "失去链接"},
    {"not_followable", "的链接不再可跟随"},
    {"blocked", "的网站拦住了本程序"},
    {"not_html", "的首页不是 HTML 网页"},
    {"count_fell", "的收录数减半"},
    {"noindex", "的网页标记为 noindex"},
    {"anchor_changed", "的锚文字改变"},
    {"link_found", "出现链接"},
    {"followable", "的链接变为可跟随"},
}};

constexpr std::string_view SubjectStart = "友情链接监控：";

// A text from a page or the table, on one line of the mail's body: every
// control character shown escaped (\r, \n), so none breaks the listing.
std::string shown(std::string_view utf8) {
    return text::safeText(utf8, text::SafeFor::Terminal);
}

// An address from the settings for a header: it ends at its first control
// character, so that a line break cannot begin a header of its own.
std::string headerSafe(std::string_view value) {
    const auto end = std::find_if(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    return std::string(value.begin(), end);
}

constexpr std::string_view Base64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
    std::string out;
    // Reserves the exact padded size: 4 digits for each started group of 3 bytes, so 4 bytes give
    // 8 digits.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is 3 except for a last, short group of 1 or 2 bytes.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Packs up to three bytes into 24 bits, zero-filling the missing ones.
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? Base64Digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// Each entry's partner, by its rows: a partner's entries come together.
std::size_t partnerCount(const Digest& digest) {
    // Entries with equal row lists count as one partner, so a partner with three changes adds one
    // to the count.
    std::set<std::vector<int>> partners;
    for (const DigestEntry& entry : digest.entries)
        partners.insert(entry.rows);
    return partners.size();
}

std::string or_none(std::string_view value) {
    // An empty value reads "（无）" rather than vanishing from the line.
    return value.empty() ? std::string("（无）") : shown(value);
}

struct Civil {
    int year;
    unsigned month, day, weekday, hour, minute, second;
};

Civil civil(std::int64_t msSince1970) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(msSince1970)};
    // floor rounds toward the past, so a time before 1970 lands on its own day and the time of day
    // stays between 0 and 23:59:59.
    const sys_days day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{floor<seconds>(at - day)};
    return {int(ymd.year()),
            unsigned(ymd.month()),
            unsigned(ymd.day()),
            weekday{day}.c_encoding(),
            static_cast<unsigned>(time.hours().count()),
            static_cast<unsigned>(time.minutes().count()),
            static_cast<unsigned>(time.seconds().count())};
}

} // namespace

std::string digestSubject(const Digest& digest) {
    // For each change code, the distinct row lists carrying it, so each part counts partners, not
    // entries. The string_view keys point into the digest's entries, which outlive the map.
    std::map<std::string_view, std::set<std::vector<int>>> partnersOf;
    for (const DigestEntry& entry : digest.entries)
        partnersOf[entry.change].insert(entry.rows);
    std::string subject(SubjectStart);
    bool first = true;
    for (const SubjectPart& part : SubjectParts) {
        const auto found = partnersOf.find(part.code);
        if (found == partnersOf.end()) continue;
        // Two partners that lost links and one that blocked give "友情链接监控：2 个伙伴失去链接，1
        // 个伙伴的网站拦住了本程序". An empty digest leaves just the start.
        subject += (first ? "" : "，") + std::to_string(found->second.size()) + " 个伙伴" +
                   std::string(part.text);
        first = false;
    }
    return subject;
}

std::string encodedWords(std::string_view utf8, std::size_t firstLineUsed) {
    constexpr std::size_t LineLimit = 76, WordLimit = 75;
    constexpr std::string_view Open = "=?UTF-8?B?", Close = "?=";
    const std::string valid = text::validUtf8(utf8);
    // The most bytes a word may carry when `room` characters are left on
    // its line.
    const auto bytesFor = [&](std::size_t room) -> std::size_t {
        // "=?UTF-8?B?" and "?=" take 12 characters. With a full line (room 76), min gives 75, 63
        // characters remain, 15 base64 groups, so 45 bytes. After "Subject: " (room 67), the word
        // holds 39 bytes.
        const std::size_t overhead = Open.size() + Close.size();
        const std::size_t chars =
            std::min(WordLimit, room) > overhead ? std::min(WordLimit, room) - overhead : 0;
        return chars / 4 * 3;
    };
    std::string out;
    std::size_t room = LineLimit > firstLineUsed ? LineLimit - firstLineUsed : 0;
    for (std::size_t at = 0; at < valid.size();) {
        std::size_t take = 0;
        while (at + take < valid.size()) {
            // The word grows by whole UTF-8 sequences, so no character is split between two words.
            const std::size_t next = text::utf8SequenceAt(valid, at + take).size;
            if (take + next > bytesFor(room)) break;
            take += next;
        }
        // Folding starts a line with a space, leaving 75 characters of room; the test keeps the
        // very first word of an empty output from folding endlessly.
        if (take == 0) { // not even one character fits: on to the next line
            if (!out.empty() || room < LineLimit - 1) {
                out += "\r\n ";
                room = LineLimit - 1;
                continue;
            }
            take = text::utf8SequenceAt(valid, at).size; // cannot happen: a line holds 4 bytes
        }
        out += std::string(Open) + base64(std::string_view(valid).substr(at, take)) +
               std::string(Close);
        at += take;
        // With room 0, the next pass takes nothing and folds. A 180-byte subject after "Subject: "
        // thus gives words of 39, 45, 45, 45 and 6 bytes, each on a line of its own.
        room = 0; // the next word goes on a line of its own
    }
    return out;
}

std::string mailDate(std::int64_t msSince1970) {
    static constexpr std::array<const char*, 7> Days{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> Months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Civil t = civil(msSince1970);
    char out[48];
    std::snprintf(out, sizeof out, "%s, %02u %s %04d %02u:%02u:%02u +0000", Days[t.weekday], t.day,
                  Months[t.month - 1], t.year, t.hour, t.minute, t.second);
    return out;
}

std::string isoTime(std::int64_t msSince1970) {
    const Civil t = civil(msSince1970);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02u:%02u:%02uZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return out;
}

std::string digestMailBody(const Digest& digest) {
    std::string body = digestSubject(digest) + "\r\n";
    std::string when = isoTime(digest.finishedAtMs);
    // "2026-12-13T22:30:00Z" becomes "2026-12-13 22:30:00": the 'T' at index 10 turns into a space
    // and the trailing 'Z' is dropped.
    when[10] = ' ';
    when.pop_back();
    body += "运行 " + std::to_string(digest.run) + "，结束于 " + when + " UTC\r\n";
    const std::vector<int>* partner = nullptr;
    for (const DigestEntry& entry : digest.entries) {
        // A heading is written whenever the rows differ from the previous entry's. This relies on
        // a partner's entries being adjacent, as composeDigest adds them.
        if (partner == nullptr || *partner != entry.rows) {
            partner = &entry.rows;
            body += "\r\n" + shown(entry.rowNames) + "：" + shown(entry.domain) + "（目标 " +
                    or_none(entry.target) + "，关键词 " + or_none(entry.keyword) + "）\r\n";
        }
        body += "  " + shown(entry.change) + "：之前 " + or_none(entry.before) + "，之后 " +
                or_none(entry.after) + "\r\n";
    }
    // Closes with the number of distinct partners and the number of entries: "共 2 个伙伴，3 项变化。".
    body += "\r\n共 " + std::to_string(partnerCount(digest)) + " 个伙伴，" +
            std::to_string(digest.entries.size()) + " 项变化。\r\n";
    return body;
}

std::string plainTextMail(const MailAddressing& addressing, std::string_view subject,
                          std::string_view body, std::int64_t dateMs, std::string_view messageKey) {
    const std::string from = headerSafe(addressing.from);
    std::string to;
    for (const std::string& address : addressing.to)
        to += (to.empty() ? "" : ", ") + headerSafe(address);
    // The domain of the sender's address names the message, as mail
    // programs do; a sender without one gets a name that is no host.
    std::string domain;
    // Only letters, digits, '.' and '-' of the text after the last '@' are kept. An address
    // without '@', or one whose domain keeps nothing, gets linkmonitor.invalid.
    if (const auto at = from.rfind('@'); at != std::string::npos)
        for (const char c : from.substr(at + 1))
            if (text::ascii::isAlnum(c) || c == '.' || c == '-') domain += c;
    if (domain.empty()) domain = "linkmonitor.invalid";

    std::string mail;
    mail += "From: " + from + "\r\n";
    mail += "To: " + to + "\r\n";
    // 9 is the length of "Subject: ", the part already on the header's first line.
    mail += "Subject: " + encodedWords(subject, 9) + "\r\n";
    mail += "Date: " + mailDate(dateMs) + "\r\n";
    mail += "Message-ID: <linkmonitor." + std::string(messageKey) + "@" + domain + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    mail += "\r\n";
    const std::string encoded = base64(body);
    // The base64 body goes out in lines of at most 76 characters, each ending in CRLF; an empty
    // body gives no body lines.
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        mail += encoded.substr(i, 76) + "\r\n";
    return mail;
}

std::string digestMail(const Digest& digest, const MailAddressing& addressing) {
    return plainTextMail(
        addressing, digestSubject(digest), digestMailBody(digest), digest.finishedAtMs,
        "run-" + std::to_string(digest.run) + "." + std::to_string(digest.finishedAtMs));
}

std::string digestJson(const Digest& digest) {
    const auto string = [](std::string_view utf8) {
        // Each text is escaped by safeText for a JSON string and then put in quotes.
        return "\"" + text::safeText(utf8, text::SafeFor::JsonString) + "\"";
    };
    std::string json = "{\"run\": " + std::to_string(digest.run) +
                       ", \"finished_at\": " + string(isoTime(digest.finishedAtMs)) +
                       ", \"findings\": [";
    for (std::size_t i = 0; i < digest.entries.size(); ++i) {
        const DigestEntry& entry = digest.entries[i];
        json += i == 0 ? "{" : ", {";
        json += "\"rows\": [";
        for (std::size_t k = 0; k < entry.rows.size(); ++k)
            json += (k == 0 ? "" : ", ") + std::to_string(entry.rows[k]);
        json += "], \"domain\": " + string(entry.domain) + ", \"target\": " + string(entry.target) +
                ", \"keyword\": " + string(entry.keyword) +
                ", \"change\": " + string(entry.change) + ", \"before\": " + string(entry.before) +
                ", \"after\": " + string(entry.after) + "}";
    }
    return json + "]}";
}

} // namespace lm::alerts
