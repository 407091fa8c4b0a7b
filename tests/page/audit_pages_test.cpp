// The link audit over the fixture pages and over broken and cut pages: the
// verdict, the links to the user and what the reading took from the page.
// The fixture cases are files (tests/data/audit/NAME.html and NAME.expect,
// see tests/support/audit_cases.h): adding a case is adding a file.
#include "page/link_audit.h"
#include "support/audit_cases.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace lm::page;
using namespace lm::net;
using lm::testsupport::AuditPageCase;

// The facts of a whole answer from the partner's home page.
FetchFacts servedFacts(std::string contentType = "", int status = 200) {
    FetchFacts facts;
    facts.finalAddress = "http://partner.example/";
    facts.status = status;
    facts.contentType = std::move(contentType);
    facts.end = FetchEnd::Complete;
    facts.noAnswer = NoAnswerReason::None;
    return facts;
}

class AuditPages : public testing::TestWithParam<AuditPageCase> {};

TEST_P(AuditPages, VerdictAndBestLinkAreTheCaseFiles) {
    const AuditPageCase& c = GetParam();
    const LinkAudit audit = auditLinks(c.page, servedFacts(c.contentType, c.status),
                                       "mysite.example", lm::text::gbk("我的关键词"));
    lm::testsupport::expectAuditOfCase(audit, c);
}

INSTANTIATE_TEST_SUITE_P(Files, AuditPages,
                         testing::ValuesIn(lm::testsupport::auditPageCases(
                             std::filesystem::path(LM_TEST_DATA_DIR) / "audit")),
                         [](const auto& info) { return info.param.name; });

// Broken and hostile bytes give a verdict, never a crash or a hang.
TEST(LinkAudit, BrokenPagesGiveAVerdict) {
    const FetchFacts facts = servedFacts();
    const std::string nested(200000, '<');
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><a href=\"http://x.example/\">";
    const std::string pages[] = {
        "",
        std::string("\0\0\0<a href=\"http://mysite.example/\">k</a>", 40),
        nested,
        deep,
        "<a href=\"http://mysite.example/\"",
        "\xFF\xFE<\0a\0",
        "<meta charset=\"utf-16\"><a href=\"http://mysite.example/\">\xC3\x28</a>",
        "<a href=\"http://[::1\">x</a><a href=\"javascript:alert(1)\">x</a><a "
        "href=\"mailto:a@b\">x</a>",
        "<meta charset=gbk><a href=\"http://mysite.example/\">\xFF\xFF\x80\x81k</a>",
        "<meta charset=x-unknown-set><a href=\"http://mysite.example/\">k</a>",
    };
    for (const std::string& page : pages) {
        const LinkAudit audit = auditLinks(page, facts, "mysite.example", "k");
        EXPECT_GE(auditVerdictRank(audit.verdict), 0);
    }
    const LinkAudit truncated = auditLinks(
        "<p>cut",
        [&] {
            FetchFacts f = facts;
            f.end = FetchEnd::Cap;
            return f;
        }(),
        "mysite.example", "k");
    EXPECT_STREQ(auditVerdictCode(truncated.verdict), "not_fetched");
    EXPECT_EQ(truncated.reason, "cap");
}

// Anchor text as a reader sees it: white space between elements kept as one
// blank, runs of blanks and no-break spaces collapsed, entities decoded.
TEST(LinkAudit, AnchorTextIsWhatAReaderSees) {
    const FetchFacts facts = servedFacts("text/html; charset=utf-8");
    const LinkAudit audit = auditLinks(
        "<a href='http://WWW.MySite.example/blog/x'>\n  <b>my</b> <i>key</i>&nbsp;&amp;\tword "
        "</a><a href='http://mysite.example/other'>elsewhere</a>",
        facts, "mysite.example/blog/", "KEY");
    ASSERT_EQ(audit.links.size(), 1u); // the path must start with the target's
    EXPECT_EQ(audit.links[0].anchorText, "my key & word");
    EXPECT_TRUE(audit.links[0].hasKeyword); // letter case aside
    EXPECT_STREQ(auditVerdictCode(audit.verdict), "linked");
}

// The audit turns a page into UTF-8 a piece at a time: a character that a
// piece's end cuts (a two-byte GBK or a four-byte GB18030 character) must
// read whole. The anchor text straddles every power of two from 4 KB to
// 64 KB, at every byte offset of its characters.
TEST(LinkAudit, CharactersCutBetweenPiecesReadWhole) {
    const std::string text = "中文😀"; // 2 + 2 + 4 bytes in GB18030
    std::string anchorText;
    for (int i = 0; i < 40; ++i)
        anchorText += text;
    const std::string head = "<meta charset=gb18030><p>";
    const std::string startTag = "<a href=\"http://mysite.example/\">";
    const std::string anchorBytes = lm::text::fromUtf8(anchorText);
    for (std::size_t cut = 4096; cut <= 65536; cut *= 2) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            // The cut falls `shift` bytes into the middle of the anchor text.
            const std::size_t before = cut - anchorBytes.size() / 2 - startTag.size() + shift;
            const std::string page =
                head + std::string(before - head.size(), 'x') + startTag + anchorBytes + "</a>";
            const LinkAudit audit = auditLinks(page, servedFacts(), "mysite.example", "k");
            ASSERT_EQ(audit.links.size(), 1u) << cut << " + " << shift;
            EXPECT_EQ(audit.links[0].anchorText, anchorText) << cut << " + " << shift;
        }
    }
}

} // namespace
