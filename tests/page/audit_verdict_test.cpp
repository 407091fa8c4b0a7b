// When the audit's verdict says nothing of the link: a site that shows a
// challenge instead of the page (blocked), and a compressed body that does
// not decode (not fetched); and the character set a page declares first.
// A page of the site without the link is not_linked, whatever its title.
#include "page/link_audit.h"
#include "page/page_text.h"
#include "support/compressed.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using lm::testsupport::compressed;

namespace {

using namespace lm::page;
using namespace lm::net;

const std::string Link = R"(<a href="http://mysite.example/">key</a>)";

FetchFacts htmlPage(int status = 200, const char* encoding = "") {
    FetchFacts facts;
    facts.finalAddress = "http://partner.example/";
    facts.status = status;
    facts.contentType = "text/html";
    facts.contentEncoding = encoding;
    facts.end = FetchEnd::Complete;
    facts.noAnswer = NoAnswerReason::None;
    return facts;
}

// The navigation of an ordinary site: more links than a challenge has.
std::string siteNavigation() {
    std::string nav;
    for (const char* path : {"/", "/products", "/news", "/about", "/contact", "/jobs"})
        nav += std::string("<a href=\"") + path + "\">" + path + "</a> ";
    return "<nav>" + nav + "</nav>";
}

struct VerdictCase {
    const char* name;
    std::string html; // UTF-8; sent as GBK when the page says so
    const char* verdict;
    const char* reason = "";
    int status = 200;
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

const VerdictCase VerdictCases[] = {
    // Challenges: next to no links and a challenge's words, form or script,
    // wherever they are.
    {"CaptchaFormUnderPlainTitle",
     "<title>访问提示</title><p>请输入图中字符</p><form action=\"/verify\">"
     "<img src=\"/captcha.jpg\"><input name=\"code\"></form>",
     "blocked", "challenge"},
    {"ChallengeScriptOnly",
     "<title>请稍候…</title><script>window._cf_chl_opt={cvId:'2'};</script>"
     "<noscript>Enable JavaScript and cookies to continue</noscript>",
     "blocked", "challenge"},
    {"SliderInGbkText",
     "<meta charset=gbk><title>提示</title><p>请拖动滑块完成验证</p><a href=\"/help\">帮助</a>",
     "blocked", "challenge"},
    {"BrowserCheckTitle",
     "<title>Just a moment...</title><script "
     "src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/jsch/v1\"></script>",
     "blocked", "challenge"},
    // A marker in the title counts with the shape: two links at most.
    {"TitleMarkerAndTwoLinks",
     "<title>安全检查</title><a href=\"/\">首页</a><a href=\"/help\">帮助</a>", "blocked",
     "challenge"},
    // Ordinary pages with such words: the site's own page, without the link.
    {"SecurityEquipmentMaker",
     "<title>安全检查设备有限公司</title>" + siteNavigation() +
         "<p>安检门、X光机、安全检查设备的研发与生产。</p>",
     "not_linked"},
    {"ArticleAboutCaptchas",
     "<title>How to add a CAPTCHA to your form</title>" + siteNavigation() +
         "<p>A captcha asks: are you a robot?</p>",
     "not_linked"},
    {"ThreeLinksAndATitleMarker",
     "<title>验证码</title><a href=\"/\">a</a><a href=\"/b\">b</a><a href=\"/c\">c</a>",
     "not_linked"},
    {"SmallPageWithoutMarker", "<title>欢迎</title><p>网站建设中</p>", "not_linked"},
    {"ChallengeWordsBesideTheLink", "<title>安全验证</title>" + Link, "linked"},
    // Statuses by which a site refuses the page, with the link or without.
    {"Unauthorized", Link, "blocked", "http_status", 401},
    {"Forbidden", "<title>x</title>", "blocked", "http_status", 403},
    {"ProxyAuthentication", Link, "blocked", "http_status", 407},
    {"TooManyRequests", Link, "blocked", "http_status", 429},
    {"Unavailable", Link, "blocked", "http_status", 503},
    {"NotFound", "<title>验证码</title>", "not_fetched", "http_status", 404},
};

class AuditVerdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(AuditVerdicts, BlockedMeansAChallengeNotAWord) {
    const VerdictCase& c = GetParam();
    const bool gbk = c.html.starts_with("<meta charset=gbk>");
    const LinkAudit audit = auditLinks(gbk ? lm::text::gbk(c.html) : c.html, htmlPage(c.status),
                                       "mysite.example", "key");
    EXPECT_STREQ(auditVerdictCode(audit.verdict), c.verdict);
    EXPECT_EQ(audit.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Pages, AuditVerdicts, testing::ValuesIn(VerdictCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Letters that do not compress: a compressed body cut anywhere loses text.
std::string noise(std::size_t size) {
    std::string text(size, 'a');
    std::uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

std::string withLastByteFlipped(std::string bytes) {
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    return bytes;
}

// A page whose link comes after most of its text, so that a body cut short
// decodes to a page without it.
const std::string LongPage = siteNavigation() + "<p>" + noise(6000) + "</p>" + Link;
const std::string Gzip = compressed(LongPage, 31);

struct DecodingCase {
    const char* name;
    std::string body;
    const char* encoding;
    const char* verdict;
    const char* reason = "";
    FetchEnd end = FetchEnd::Complete;
};

void PrintTo(const DecodingCase& c, std::ostream* os) {
    *os << c.name;
}

const DecodingCase DecodingCases[] = {
    {"Gzip", Gzip, "gzip", "linked"},
    {"GzipCutShort", Gzip.substr(0, Gzip.size() / 2), "gzip", "not_fetched", "content_decoding"},
    {"GzipWithoutItsTrailer", Gzip.substr(0, Gzip.size() - 8), "gzip", "not_fetched",
     "content_decoding"},
    {"GzipFailingItsLengthCheck", withLastByteFlipped(Gzip), "gzip", "not_fetched",
     "content_decoding"},
    {"LabelledGzipButPlain", LongPage, "gzip", "not_fetched", "content_decoding"},
    {"ZlibFailingItsChecksum", withLastByteFlipped(compressed(LongPage, 15)), "deflate",
     "not_fetched", "content_decoding"},
    {"RawDeflateCutShort", compressed(LongPage, -15).substr(0, 100), "deflate", "not_fetched",
     "content_decoding"},
    // What decodes whole is read: members in a row, bytes after the end.
    {"TwoGzipMembers", compressed(siteNavigation(), 31) + compressed(Link, 31), "gzip", "linked"},
    {"ZerosAfterTheGzip", Gzip + std::string(16, '\0'), "gzip", "linked"},
    {"EmptyBodyLabelledGzip", "", "gzip", "not_linked"},
    // A body the fetch itself cut short is read as far as it decodes, as
    // any page cut short.
    {"GzipCutByTheFetchCap", compressed(Link + noise(6000), 31).substr(0, 200), "gzip", "linked",
     "", FetchEnd::Cap},
    {"GzipCutByTheFetchCapBeforeTheLink", Gzip.substr(0, Gzip.size() / 2), "gzip", "not_fetched",
     "cap", FetchEnd::Cap},
};

class AuditDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(AuditDecoding, BodyThatDoesNotDecodeIsNotFetched) {
    const DecodingCase& c = GetParam();
    FetchFacts facts = htmlPage(200, c.encoding);
    facts.end = c.end;
    const LinkAudit audit = auditLinks(c.body, facts, "mysite.example", "key");
    EXPECT_STREQ(auditVerdictCode(audit.verdict), c.verdict);
    EXPECT_EQ(audit.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Bodies, AuditDecoding, testing::ValuesIn(DecodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CharsetCase {
    const char* name;
    std::string head;
    const char* charset; // empty: no declaration counts
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

const CharsetCase CharsetCases[] = {
    {"MetaCharset", "<meta charset=gbk>", "GB18030"},
    {"QuotedAfterOtherAttributes", "<META name=x CHARSET=\"Big5\">", "BIG5-HKSCS"},
    {"SlashBeforeAttribute", "<meta/charset=gbk>", "GB18030"},
    {"HttpEquivContentType",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">", "GB18030"},
    {"ContentBeforeHttpEquiv", "<meta content='text/html;charset=\"gbk\"' http-equiv=content-type>",
     "GB18030"},
    // What the prescan skips.
    {"CommentedOutDeclarationFirst", "<!-- <meta charset=gbk> --><meta charset=utf-8>", "UTF-8"},
    {"ShortestComment", "<!--><meta charset=gbk>-->", "GB18030"},
    {"DeclarationInAnotherTagsAttribute", "<div title=\"<meta charset=gbk>\"><meta charset=utf-8>",
     "UTF-8"},
    {"DeclarationInAnEndTagsAttribute", "</p title='<meta charset=gbk>'><meta charset=utf-8>",
     "UTF-8"},
    {"ProcessingInstructionAndDoctype",
     "<?xml version=\"1.0\" encoding=\"gbk\"?><!DOCTYPE html><meta charset=utf-8>", "UTF-8"},
    {"BogusCommentHidesAMeta", "<! <meta charset=gbk> ><meta charset=big5>", "BIG5-HKSCS"},
    {"ContentWithoutHttpEquiv",
     "<meta name=description content=\"charset=gbk\"><meta charset=big5>", "BIG5-HKSCS"},
    {"HttpEquivOfAnotherKind",
     "<meta http-equiv=refresh content=\"0; charset=gbk\"><meta charset=big5>", "BIG5-HKSCS"},
    {"UnknownLabelPassedOver", "<meta charset=x-no-such-set><meta charset=gbk>", "GB18030"},
    {"FirstOfTheSameAttribute", "<meta charset=gbk charset=big5>", "GB18030"},
    {"Utf16LabelMeansUtf8", "<meta charset=\"utf-16le\">", "UTF-8"},
    {"MetaWithoutBlankIsNoMeta", "<metadata charset=gbk>", ""},
    {"TagUnclosedWithinTheScan", std::string(4096 - 17, ' ') + "<meta charset=gbk", ""},
    {"DeclarationBeyondTheScan", std::string(4096, ' ') + "<meta charset=gbk>", ""},
};

class PrescanCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(PrescanCharset, FirstRealDeclarationCounts) {
    const CharsetCase& c = GetParam();
    const PageCharset charset = pageCharset(c.head + "<p>ascii</p>", "text/html");
    if (*c.charset == '\0') {
        EXPECT_NE(charset.source, "meta") << charset.name;
    } else {
        EXPECT_EQ(charset.name, c.charset);
        EXPECT_EQ(charset.source, "meta");
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, PrescanCharset, testing::ValuesIn(CharsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader sees it too: a UTF-8 page with a GBK declaration commented out
// keeps its anchor text.
TEST(PrescanCharset, CommentedOutDeclarationLeavesTheAnchorText) {
    const std::string page = "<!-- old: <meta charset=gb2312> --><meta charset=\"utf-8\">"
                             "<a href=\"http://mysite.example/\">我的关键词</a>";
    const LinkAudit audit = auditLinks(page, htmlPage(), "mysite.example", "");
    ASSERT_EQ(audit.best, 0);
    EXPECT_EQ(audit.charset, "UTF-8");
    EXPECT_EQ(audit.links[0].anchorText, "我的关键词");
}

} // namespace
