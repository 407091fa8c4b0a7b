// The digest of a run's news, and the mail and the webhook body made of it:
// composed from hand-written findings, then read back by Python's own
// e-mail and JSON parsers, which know nothing of how they were written.
#include "alerts/digest.h"

#include "support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using lm::alerts::Digest;
using lm::alerts::DigestEntry;
using lm::history::Change;
using lm::history::ChangeKind;
using lm::history::Finding;
using lm::history::PartnerFindings;
using lm::history::RunFindings;
namespace col = lm::table::col;

constexpr std::int64_t FinishedAt = 1'765'665'000'123; // 2025-12-13 22:30:00.123 UTC

// Rows 1 to 3: site.example twice (rows 1 and 3, the latter headed 9), and
// other.example.
void fillSample(lm::table::LinkTable& table) {
    for (int row = 1; row <= 3; ++row) {
        table.appendPartnerRow();
        table.setCellText(row, col::Domain, row == 2 ? "other.example" : "site.example");
        table.setCellText(row, col::Target, "mysite.example");
        table.setCellText(row, col::Keyword, lm::text::fromUtf8("友情"));
    }
    table.setCellText(3, col::Heading, "9");
}

PartnerFindings partner(std::vector<int> rows, std::string domain, std::vector<Change> changes,
                        std::vector<Finding> findings = {}) {
    PartnerFindings p;
    p.rows = std::move(rows);
    p.runRow = p.rows.front();
    p.domain = std::move(domain);
    p.changes = std::move(changes);
    p.findings = std::move(findings);
    return p;
}

DigestEntry entry(std::vector<int> rows, std::string change, std::string before = "",
                  std::string after = "") {
    DigestEntry e;
    e.rows = std::move(rows);
    e.change = std::move(change);
    e.before = std::move(before);
    e.after = std::move(after);
    return e;
}

Digest digestOf(std::vector<DigestEntry> entries) {
    return Digest{12, FinishedAt, std::move(entries)};
}

// What `python3 -c script file` prints for a file holding `input`.
std::string python(const std::string& script, const std::string& input) {
    lm::testsupport::TempDir dir;
    const auto file = dir / "input";
    std::ofstream(file, std::ios::binary) << input;
    const std::string command =
        std::string(LM_PYTHON3) + " -c '" + script + "' '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command << "\n" << out;
    }
    return out;
}

// Python's mail parser: each header as it decodes it, a line each, then the
// decoded body.
const std::string ReadMail = R"(
import sys, email, email.policy
m = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.strict)
for k, v in m.items(): print(k + ": " + str(v).replace("\n", "\\n"))
print("--")
body = m.get_content()
assert "\n" not in body.replace("\r\n", "") and "\r" not in body.replace("\r\n", ""), body
print(body.replace("\r\n", "\n"), end="")
)";

// Each line of the raw message ends in CRLF: no CR or LF stands alone.
bool onlyCrlf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return !text.empty() && text.ends_with("\r\n");
}

// Each change of each partner, in the run's order; a page not fetched twice
// running and pages without answer are no news; a partner's rows and texts
// come from the table.
TEST(Digest, SaysEachChangeOfEachPartner) {
    lm::table::LinkTable table;
    fillSample(table);
    RunFindings findings;
    findings.partners.push_back(partner(
        {1, 3}, "site.example",
        {{ChangeKind::LinkLost, "linked", "not_linked"}, {ChangeKind::NotFetchedTwice, "", ""}},
        {Finding::LinkLost}));
    findings.partners.back().httpStatus = 403;
    findings.partners.back().findings.push_back(Finding::Blocked);
    findings.partners.push_back(partner(
        {2}, "other.example", {{ChangeKind::AnchorChanged, "旧", "新"}}, {Finding::NotHtml}));
    findings.partners.back().contentType = "image/png";

    const Digest digest = lm::alerts::composeDigest(findings, table, 12, FinishedAt);
    EXPECT_EQ(digest.run, 12);
    EXPECT_EQ(digest.finishedAtMs, FinishedAt);
    struct Expected {
        std::vector<int> rows;
        std::string rowNames, domain, change, before, after;
    };
    const std::vector<Expected> expected{
        {{1, 3}, "序列 1、序列 9（第 3 行）", "site.example", "link_lost", "linked", "not_linked"},
        {{1, 3}, "序列 1、序列 9（第 3 行）", "site.example", "blocked", "", "HTTP 403"},
        {{2}, "序列 2", "other.example", "anchor_changed", "旧", "新"},
        {{2}, "序列 2", "other.example", "not_html", "", "image/png"},
    };
    ASSERT_EQ(digest.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].change);
        const DigestEntry& e = digest.entries[i];
        EXPECT_EQ(e.rows, expected[i].rows);
        EXPECT_EQ(e.rowNames, expected[i].rowNames);
        EXPECT_EQ(e.domain, expected[i].domain);
        EXPECT_EQ(e.target, "mysite.example");
        EXPECT_EQ(e.keyword, "友情");
        EXPECT_EQ(e.change, expected[i].change);
        EXPECT_EQ(e.before, expected[i].before);
        EXPECT_EQ(e.after, expected[i].after);
    }
}

// A run without news gives an empty digest: nothing is sent.
TEST(Digest, RunWithoutNewsIsEmpty) {
    lm::table::LinkTable table;
    fillSample(table);
    EXPECT_TRUE(lm::alerts::composeDigest({}, table, 3, FinishedAt).empty());
    RunFindings quiet;
    // Pages without answer and a page unread twice running: said where the
    // run is watched, not in the digest.
    quiet.partners.push_back(partner({2}, "other.example", {{ChangeKind::NotFetchedTwice, "", ""}},
                                     {Finding::NotAnswered}));
    quiet.partners.back().pagesNotAnswered = 2;
    // An audit that disagrees with the cell is a standing state, shown in
    // the window after every run.
    quiet.partners.push_back(partner({1, 3}, "site.example", {}, {Finding::AuditLinked}));
    EXPECT_TRUE(lm::alerts::composeDigest(quiet, table, 3, FinishedAt).empty());
}

// The subject counts partners, not changes or rows, the most urgent kind
// first.
TEST(Digest, SubjectCountsPartnersPerKindOfChange) {
    struct Case {
        std::string name;
        std::vector<DigestEntry> entries;
        std::string subject;
    };
    const std::vector<Case> cases{
        {"two partners lost the link",
         {entry({1, 3}, "link_lost"), entry({2}, "link_lost")},
         "友情链接监控：2 个伙伴失去链接"},
        {"urgent first, one partner counted once per kind",
         {entry({2}, "link_found"), entry({4}, "count_fell", "baidu=10", "baidu=2"),
          entry({4}, "count_fell", "google=10", "google=1"), entry({5}, "link_lost"),
          entry({5}, "not_followable")},
         "友情链接监控：1 个伙伴失去链接，1 个伙伴的链接不再可跟随，1 个伙伴的收录数减半，1 "
         "个伙伴出现链接"},
        {"states the program met",
         {entry({1}, "blocked"), entry({2}, "not_html"), entry({3}, "blocked")},
         "友情链接监控：2 个伙伴的网站拦住了本程序，1 个伙伴的首页不是 HTML 网页"},
        {"gains and marks",
         {entry({1}, "followable"), entry({2}, "noindex"), entry({2}, "anchor_changed")},
         "友情链接监控：1 个伙伴的网页标记为 noindex，1 个伙伴的锚文字改变，1 "
         "个伙伴的链接变为可跟随"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lm::alerts::digestSubject(digestOf(c.entries)), c.subject);
    }
}

// Encoded-words in any header position decode to the text, carry whole
// characters each, and keep every line within 76 characters.
TEST(Digest, SubjectEncodedWordsRoundTrip) {
    struct Case {
        std::string name, text;
    };
    std::string longMix;
    for (int i = 0; i < 12; ++i)
        longMix += "链接a€😀";
    const std::vector<Case> cases{
        {"the usual subject", "友情链接监控：2 个伙伴失去链接"},
        {"long, of 1- to 4-byte characters", longMix},
        {"plain ASCII", "link monitor: 1 partner lost the link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = "Subject: " + lm::alerts::encodedWords(c.text, 9) + "\r\n";
        std::size_t start = 0;
        for (std::size_t end; (end = header.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            EXPECT_LE(end - start, 76u) << header.substr(start, end - start);
        // Python decodes each word on its own: a character split between
        // two words fails the strict UTF-8 decoding.
        const std::string decoded = python(R"(
import sys, email.header
raw = open(sys.argv[1], "rb").read().decode("ascii")[len("Subject: "):]
text = ""
for word in raw.split():
    assert len(word) <= 75, word
    [(b, cs)] = email.header.decode_header(word)
    assert cs == "utf-8", cs
    text += b.decode("utf-8", "strict")
print(text, end="")
)",
                                           header);
        EXPECT_EQ(decoded, c.text);
    }
}

// Python's strict mail parser reads the whole message: the decoded subject,
// every header, the body in its text with a total.
TEST(Digest, MailReadsBackAsWritten) {
    Digest digest = digestOf({entry({1, 3}, "link_lost", "linked", "not_linked"),
                              entry({2}, "link_lost", "linked_nofollow", "not_linked")});
    digest.entries[0].rowNames = "序列 1、序列 9（第 3 行）";
    digest.entries[0].domain = "site.example";
    digest.entries[1].rowNames = "序列 2";
    digest.entries[1].domain = "other.example";
    for (DigestEntry& e : digest.entries)
        e.target = "mysite.example", e.keyword = "友情";
    const std::string mail =
        lm::alerts::digestMail(digest, {"monitor@example.com", {"a@example.com", "b@example.org"}});
    EXPECT_TRUE(onlyCrlf(mail));
    EXPECT_EQ(python(ReadMail, mail),
              "From: monitor@example.com\n"
              "To: a@example.com, b@example.org\n"
              "Subject: 友情链接监控：2 个伙伴失去链接\n"
              "Date: Sat, 13 Dec 2025 22:30:00 +0000\n"
              "Message-ID: <linkmonitor.run-12.1765665000123@example.com>\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=\"UTF-8\"\n"
              "Content-Transfer-Encoding: base64\n"
              "--\n"
              "友情链接监控：2 个伙伴失去链接\n"
              "运行 12，结束于 2025-12-13 22:30:00 UTC\n"
              "\n"
              "序列 1、序列 9（第 3 行）：site.example（目标 mysite.example，关键词 友情）\n"
              "  link_lost：之前 linked，之后 not_linked\n"
              "\n"
              "序列 2：other.example（目标 mysite.example，关键词 友情）\n"
              "  link_lost：之前 linked_nofollow，之后 not_linked\n"
              "\n"
              "共 2 个伙伴，2 项变化。\n");
}

// Line breaks in the settings' addresses or in any text from a page or the
// table cannot add a header (a Bcc) or a line of their own to the message.
TEST(Digest, LineBreaksInValuesAddNoHeader) {
    const std::string evil = "x\r\nBcc: victim@example.net\r\n\r\nforged";
    Digest digest = digestOf({entry({1}, "anchor_changed", evil, "ok\nBcc: victim@example.net")});
    digest.entries[0].rowNames = "序列 1";
    digest.entries[0].domain = "site.example" + evil;
    digest.entries[0].target = evil;
    digest.entries[0].keyword = "\r";
    const std::string mail = lm::alerts::digestMail(
        digest, {"monitor@example.com\r\nBcc: victim@example.net", {"a@example.com\nX-Evil: 1"}});
    EXPECT_TRUE(onlyCrlf(mail));
    const std::string read = python(ReadMail, mail);
    const std::string headers = read.substr(0, read.find("\n--\n") + 1);
    EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("X-Evil"), std::string::npos) << headers;
    EXPECT_NE(headers.find("From: monitor@example.com\nTo: a@example.com\n"), std::string::npos)
        << headers;
    // In the body each value stays on its line, its breaks shown escaped.
    EXPECT_NE(read.find("序列 1：site.examplex\\r\\nBcc: victim@example.net\\r\\n\\r\\nforged"
                        "（目标 x\\r\\nBcc: victim@example.net\\r\\n\\r\\nforged，关键词 \\r）\n"
                        "  anchor_changed：之前 x\\r\\nBcc: victim@example.net\\r\\n\\r\\nforged，"
                        "之后 ok\\nBcc: victim@example.net\n"),
              std::string::npos)
        << read;
}

// The webhook's body is JSON that a parser reads back to the digest's
// values, whatever quotes, backslashes and control characters they hold.
TEST(Digest, WebhookJsonReadsBack) {
    Digest digest =
        digestOf({entry({1, 3}, "link_lost", "linked", "not_linked"),
                  entry({2}, "anchor_changed", "say \"hi\" \\ \t", "\x1b[2J\xc2\x9b\x7f")});
    digest.entries[0].domain = "site.example";
    digest.entries[0].target = "mysite.example";
    digest.entries[0].keyword = "友情";
    digest.entries[1].domain = "other.example";
    digest.entries[1].target = "a\nb";
    digest.entries[1].keyword = "\xff"; // not UTF-8: U+FFFD
    const std::string json = lm::alerts::digestJson(digest);
    EXPECT_EQ(python(R"(
import sys, json
d = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert set(d) == {"run", "finished_at", "findings"}, d
print(d["run"], d["finished_at"])
for f in d["findings"]:
    assert list(f) == ["rows", "domain", "target", "keyword", "change", "before", "after"], f
    print(json.dumps(f, ensure_ascii=True))
)",
                     json),
              "12 2025-12-13T22:30:00Z\n"
              R"({"rows": [1, 3], "domain": "site.example", "target": "mysite.example", )"
              R"("keyword": "\u53cb\u60c5", "change": "link_lost", "before": "linked", )"
              R"("after": "not_linked"})"
              "\n"
              R"({"rows": [2], "domain": "other.example", "target": "a\nb", "keyword": "\ufffd", )"
              R"("change": "anchor_changed", "before": "say \"hi\" \\ \t", )"
              R"("after": "\u001b[2J\u009b\u007f"})"
              "\n");
    EXPECT_EQ(lm::alerts::digestJson(digestOf({})),
              R"({"run": 12, "finished_at": "2025-12-13T22:30:00Z", "findings": []})");
}

} // namespace
