// The audit's reading of a page, one small page a line: what a browser with
// scripts off makes of it decides the verdict, the anchor text and the rel
// words of the best link to the user.
#include "page/link_audit.h"
#include "support/compressed.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>

using lm::testsupport::compressed;

namespace {

using namespace lm::page;
using namespace lm::net;

// One row of the table below. The fields after verdict have defaults and are filled by position,
// so a row that needs a non-default target, url, status or encoding must also give text and rel
// before it, as the status rows do with empty strings.
struct ReadingCase {
    const char* name;
    std::string html;
    const char* verdict;
    // Expected anchor text of audit.best. It must stay empty for rows whose audit finds no best
    // link, because the test then checks only that it is empty. With the keyword fixed at "key", a
    // row expecting "other" pairs with linked_other_text, and one expecting "key" or "my key"
    // pairs with linked.
    const char* text = ""; // of the best link
    const char* rel = "";
    const char* target = "mysite.example";
    const char* url = ""; // the best link's resolved address, when it matters
    int status = 200;
    // Only "gzip", "deflate" and "deflate raw" make the test compress the html. Any other label,
    // such as "br", sends the page bytes unchanged under that label.
    const char* encoding = ""; // Content-Encoding; gzip and deflate bodies are compressed here
};

// GoogleTest prints a failing parameter through this overload, so printing the html shows the page
// under test instead of the struct's raw bytes.
void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.html;
}

// The fetch facts of an ordinary complete answer. The final address has a directory, so relative
// links resolve as they would from that page. The content type names UTF-8, so the pages here,
// written as UTF-8, are read as such. The test overwrites status and encoding for each row.
FetchFacts htmlPage() {
    FetchFacts facts;
    facts.finalAddress = "http://partner.example/dir/page.html";
    facts.status = 200;
    facts.contentType = "text/html; charset=utf-8";
    facts.end = FetchEnd::Complete;
    facts.noAnswer = NoAnswerReason::None;
    return facts;
}

// An absolute link to the default target whose whole text is the keyword the test passes, so
// wherever it is read as a link the verdict is linked with text "key".
const std::string Link = R"(<a href="http://mysite.example/">key</a>)";

// The INSTANTIATE_TEST_SUITE_P lambda turns each row's name into its test name, so names must be
// unique and made only of letters, digits and underscores.
const ReadingCase Cases[] = {
    // Elements whose content is text, never markup.
    {"LinkCodeInTextarea", "<p>Copy our code:<textarea>" + Link + "</textarea>", "not_linked"},
    {"LinkInTitle", "<title>" + Link + "</title>", "not_linked"},
    {"LinkInXmp", "<xmp>" + Link + "</xmp>", "not_linked"},
    {"LinkInStyle", "<style>" + Link + "</style>", "not_linked"},
    {"LinkInIframe", "<iframe>" + Link + "</iframe>", "not_linked"},
    {"LinkInNoembed", "<noembed>" + Link + "</noembed>", "not_linked"},
    {"LinkInNoframes", "<noframes>" + Link + "</noframes>", "not_linked"},
    {"LinkInScript", "<script>document.write('" + Link + "')</script>", "not_linked"},
    {"LinkAfterPlaintext", "<plaintext>" + Link, "not_linked"},
    {"LinkInComment", "<!-- " + Link + " -->", "not_linked"},
    {"LinkInTemplate", "<template>" + Link + "</template>", "not_linked"},
    {"LinkInNestedTemplate", "<template><template></template>" + Link + "</template>",
     "not_linked"},
    // ... and where each of them ends.
    {"LinkAfterTextarea", "<textarea><b></textarea>" + Link, "linked", "key"},
    {"TitleEndTagWithAttributes", "<title>t</title x=\"y\">" + Link, "linked", "key"},
    {"OtherEndTagInsideTitle", "<title></titles>" + Link + "</title>", "not_linked"},
    {"LinkAfterEscapedScript", "<script><!--</script>" + Link, "linked", "key"},
    {"DoubleEscapedScriptHidesEndTag", "<script><!--<script></script>" + Link + "</script>",
     "not_linked"},
    {"LinkAfterTemplate", "<template><a href=\"/x\">x</a></template>" + Link, "linked", "key"},
    {"AbruptComment", "<!-->" + Link, "linked", "key"},
    {"CommentEndedByBang", "<!-- x --!>" + Link, "linked", "key"},
    {"DoctypeEndsAtItsFirstGreaterThan", "<!DOCTYPE html PUBLIC \"a>b\">" + Link, "linked", "key"},
    // Content after the end of the body and the document is read as a
    // browser does.
    {"LinkAfterBodyAndHtml", "<html><body><p>hi</p></body></html>\n" + Link, "linked", "key"},
    // CDATA sections exist only inside SVG and MathML.
    {"CdataInSvg", "<svg><![CDATA[>" + Link + "]]></svg>", "not_linked"},
    {"CdataInHtmlIsABogusComment", "<![CDATA[>" + Link + "]]>", "linked", "key"},
    {"HtmlElementEndsSvg", "<svg><p><![CDATA[>" + Link + "]]>", "linked", "key"},
    // Character references.
    {"NamedReferencesInHref",
     R"(<a href="http&colon;&sol;&sol;mysite&period;example&sol;">key</a>)", "linked", "key"},
    {"NumericReferencesInHref", R"(<a href="&#104;ttp://mysite.exampl&#x65;/">key</a>)", "linked",
     "key"},
    {"LegacyReferenceWithoutSemicolonInText",
     R"(<a href="http://mysite.example/">&copykey &notin; &amp x</a>)", "linked",
     "\xC2\xA9key \xE2\x88\x89 & x"},
    {"LegacyReferenceInQueryStaysAsWritten",
     R"(<a href="http://mysite.example/?a=1&copy=2">key</a>)", "linked", "key", "",
     "mysite.example", "http://mysite.example/?a=1&copy=2"},
    {"NumericReferenceReplacements",
     R"(<a href="http://mysite.example/">&#x80;&#0;&#x110000;&#150;key</a>)", "linked",
     "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x80\x93key"},
    // The links of the document and their texts.
    {"AreaAltIsItsText",
     R"(<map><area href="http://mysite.example/" alt="key" rel="nofollow"></map>)",
     "linked_not_followable", "key", "nofollow"},
    {"SvgLinkWithXlinkHref", R"(<svg><a xlink:href="http://mysite.example/"><text>key</text></a>)",
     "linked", "key"},
    {"SvgLinkWithHref", R"(<svg><a href="http://mysite.example/">my key</a></svg>)", "linked",
     "my key"},
    {"MathMlAIsNoLink", R"(<math><a href="http://mysite.example/">key</a></math>)", "not_linked"},
    {"HtmlLinkInMathMlText", R"(<math><mi><a href="http://mysite.example/">key</a></mi></math>)",
     "linked", "key"},
    {"NewAnchorClosesTheOpenOne",
     R"(<a href="http://mysite.example/">other<a href="http://x.example/">key</a>)",
     "linked_other_text", "other"},
    {"TextAfterEndTagIsOutside", R"(<a href="http://mysite.example/">other</a> key)",
     "linked_other_text", "other"},
    {"ImageAltWhenNoOtherText", R"(<a href="http://mysite.example/"><img alt="my key"></a>)",
     "linked", "my key"},
    {"ImageAltIgnoredBesideText", R"(<a href="http://mysite.example/">other <img alt="key"></a>)",
     "linked_other_text", "other"},
    {"ScriptTextIsNoAnchorText", R"(<a href="http://mysite.example/"><script>key</script>x</a>)",
     "linked_other_text", "x"},
    {"WhiteSpaceCollapsed", "<a href=\"http://mysite.example/\">\n my&nbsp;\t<b>key</b>\r\n</a>",
     "linked", "my key"},
    // Misnested and unclosed links as a browser builds them: which text
    // ends up in which <a> element (reopened or split, same href).
    {"LinkSplitByMisnestedBold", R"(<b><a href="http://mysite.example/">my</b> key</a>)", "linked",
     "key"},
    {"LinkSplitByParagraphInside", R"(<a href="http://mysite.example/">my<p>key</a> more</p>)",
     "linked", "key"},
    {"LinkReopenedInNextListItem", R"(<ul><li><a href="http://mysite.example/">my<li>key</ul>)",
     "linked", "key"},
    {"LinkReopenedAfterParagraphEnd", R"(<p><a href="http://mysite.example/">other</p><p>key</p>)",
     "linked", "key"},
    {"LinkClosedByNobrInNobr", R"(<nobr><a href="http://mysite.example/">my<nobr>key</a>)",
     "linked", "key"},
    {"ImageMapInsideLinkLeavesItOpen",
     R"(<a href="http://mysite.example/">my<map><area href="/x" alt="x"></map> key</a>)", "linked",
     "my key"},
    {"KeywordAfterLongWhiteSpace",
     "<a href=\"http://mysite.example/\">" + std::string(5000, ' ') + "\n key</a>", "linked",
     "key"},
    {"FirstBaseWithHref",
     R"(<base target="_top"><base href="http://mysite.example/b/"><base href="http://x.example/"><a href="blog">key</a>)",
     "linked", "key", "", "mysite.example", "http://mysite.example/b/blog"},
    {"BaseInTemplateIgnored",
     R"(<template><base href="http://x.example/"></template><a href="//mysite.example/">key</a>)",
     "linked", "key", "", "mysite.example", "http://mysite.example/"},
    {"RelWordsLowerCase", R"(<a href="http://mysite.example/" rel="External UGC">key</a>)",
     "linked_not_followable", "key", "external ugc"},
    {"FirstOfDuplicateAttributes",
     R"(<a href="http://mysite.example/" href="http://x.example/">key</a>)", "linked", "key"},
    // Addresses as the URL standard reads them; hosts compared after IDNA.
    {"BackslashEndsTheHost", R"(<a href="http://evil.example\@mysite.example/">key</a>)",
     "not_linked"},
    {"UserinfoIsNoHost", R"(<a href="http://mysite.example@evil.example/">key</a>)", "not_linked"},
    {"UserinfoBeforeTheHost", R"(<a href="http://me:pw@mysite.example/">key</a>)", "linked", "key",
     "", "mysite.example", "http://me:pw@mysite.example/"},
    {"BackslashesMakeAProtocolRelativeLink", R"(<a href="\\mysite.example\x">key</a>)", "linked",
     "key", "", "mysite.example", "http://mysite.example/x"},
    {"TabsAndLineBreaksRemoved", "<a href=\"ht\ttp://my\nsite.example/\">key</a>", "linked", "key"},
    {"HostLowerCasedAndPercentDecoded", R"(<a href="HTTP://MySite%2EExample/">key</a>)", "linked",
     "key", "", "mysite.example", "http://mysite.example/"},
    {"PunycodeLinkToUnicodeTarget", R"(<a href="http://xn--fsqu00a.xn--0zwm56d/">key</a>)",
     "linked", "key", "", "\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95"},
    {"UnicodeLinkToPunycodeTarget",
     "<a href=\"http://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/\">key</a>", "linked",
     "key", "", "www.xn--fsqu00a.xn--0zwm56d"},
    // UTS #46 as browsers run it: hyphens anywhere in a label.
    {"HyphensInTargetAsBrowsersAllow", R"(<a href="http://ab--c.xn--fiqs8s/">key</a>)", "linked",
     "key", "", "ab--c.\xE4\xB8\xAD\xE5\x9B\xBD"},
    {"LeadingHyphenInLinkAsBrowsersAllow",
     "<a href=\"http://-x.\xE4\xB8\xAD\xE5\x9B\xBD/\">key</a>", "linked", "key", "",
     "-x.xn--fiqs8s", "http://-x.xn--fiqs8s/"},
    {"Ipv6HostsCompareInTheirShortForm", R"(<a href="http://[0:0:0:0:0:0:0:1]:81/">key</a>)",
     "linked", "key", "", "[::1]:81", "http://[::1]:81/"},
    {"PercentEncodedPath", R"(<a href="http://mysite.example/%E5%8D%9A%E5%AE%A2/x">key</a>)",
     "linked", "key", "", "mysite.example/\xE5\x8D\x9A\xE5\xAE\xA2/"},
    {"TrailingDotInLink", R"(<a href="http://mysite.example./">key</a>)", "linked", "key"},
    {"TrailingDotInTarget", Link, "linked", "key", "", "mysite.example."},
    {"DefaultPortInLink", R"(<a href="https://mysite.example:443/">key</a>)", "linked", "key", "",
     "mysite.example", "https://mysite.example/"},
    {"DefaultPortInTarget", Link, "linked", "key", "", "mysite.example:80"},
    {"OtherPortThanTargets", R"(<a href="http://mysite.example:80/">key</a>)", "not_linked", "", "",
     "mysite.example:8080"},
    {"PathByWholeSegments", R"(<a href="http://mysite.example/blogspam">key</a>)", "not_linked", "",
     "", "mysite.example/blog"},
    {"PathAndBelow", R"(<a href="/x"></a><a href="http://mysite.example/blog/x">key</a>)", "linked",
     "key", "", "mysite.example/blog"},
    {"PathWithoutItsSlash", R"(<a href="http://mysite.example/blog">key</a>)", "linked", "key", "",
     "mysite.example/blog/"},
    {"DotSegmentsResolved", R"(<a href="http://mysite.example/x/../blog/./">key</a>)", "linked",
     "key", "", "mysite.example/blog"},
    {"RelativeToThePage", R"(<a href="../b?q#f">key</a>)", "linked", "key", "", "partner.example",
     "http://partner.example/b?q#f"},
    {"OtherSchemesAreNoLinks", R"(<a href="ftp://mysite.example/">key</a>)", "not_linked"},
    // The answer's status and content coding.
    {"NotFoundPageWithTheLink", Link, "not_fetched", "", "", "mysite.example", "", 404},
    {"ServerErrorWithTheLink", Link, "not_fetched", "", "", "mysite.example", "", 500},
    {"RedirectNotFollowed", Link, "not_fetched", "", "", "mysite.example", "", 302},
    {"ForbiddenIsBlocked", Link, "blocked", "", "", "mysite.example", "", 403},
    {"UnavailableIsBlocked", Link, "blocked", "", "", "mysite.example", "", 503},
    {"GzipUnasked", Link, "linked", "key", "", "mysite.example", "", 200, "gzip"},
    {"DeflateZlibFormat", Link, "linked", "key", "", "mysite.example", "", 200, "deflate"},
    {"DeflateRaw", Link, "linked", "key", "", "mysite.example", "", 200, "deflate raw"},
    {"UnknownCodingIsNotHtml", Link, "not_html", "", "", "mysite.example", "", 200, "br"},
    {"RobotsMetaNofollow", R"(<meta name="ROBOTS" content="nofollow">)" + Link,
     "linked_not_followable", "key"},
};

// A fixture with no state of its own; each TEST_P body gets its row through GetParam().
class Reading : public testing::TestWithParam<ReadingCase> {};

// Runs one row: it builds the fetch facts, encodes the body as its label says and audits it for
// the row's target with keyword "key". It then checks the verdict and, when there is a best link,
// that link's text, rel words and optionally its address.
TEST_P(Reading, VerdictTextAndRelAreABrowsers) {
    const ReadingCase& c = GetParam();
    FetchFacts facts = htmlPage();
    facts.status = c.status;
    facts.contentEncoding = c.encoding;
    std::string body = c.html;
    // Compression happens here, on the html already built, so each row is written as plain text
    // and the same page can be sent under each coding.
    if (facts.contentEncoding == "gzip") body = compressed(c.html, 15 + 16);
    if (facts.contentEncoding == "deflate") body = compressed(c.html, 15);
    // "deflate raw" is a label of this table only. The body is compressed with -15 and the header
    // is set back to plain "deflate", so the audit meets both deflate forms under the same name
    // and has to tell them apart from the bytes.
    if (facts.contentEncoding == "deflate raw") {
        body = compressed(c.html, -15);
        facts.contentEncoding = "deflate";
    }
    // Only the target varies between rows, and it passes through lm::text::gbk before auditLinks;
    // the keyword stays "key".
    const LinkAudit audit = auditLinks(body, facts, lm::text::gbk(c.target), "key");
    EXPECT_STREQ(auditVerdictCode(audit.verdict), c.verdict);
    // A negative best means no link to the user was chosen. Only the verdict and an empty expected
    // text are checked then, so a row that expects a text but gets no link fails here.
    if (audit.best < 0) {
        EXPECT_STREQ(c.text, "");
        return;
    }
    // The cast is needed because best is signed, so that it can carry the negative value checked
    // above.
    const LinkToUser& best = audit.links[static_cast<std::size_t>(audit.best)];
    EXPECT_EQ(best.anchorText, c.text);
    // The rel words come as a list. Joining them with single spaces lets RelWordsLowerCase compare
    // its words against "external ugc", and rows without rel against the empty string.
    std::string rel;
    for (const std::string& word : best.rel)
        rel += (rel.empty() ? "" : " ") + word;
    EXPECT_EQ(rel, c.rel);
    if (*c.url != '\0') {
        EXPECT_EQ(best.url, c.url);
    }
}

// The lambda appends the row's name to the generated test name.
INSTANTIATE_TEST_SUITE_P(Pages, Reading, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link whose host a browser refuses is no link, also when its host is plain
// ASCII: a label written "xn--" must decode to a valid label.
TEST(Reading, LinksToHostsBrowsersRefuseAreNotCounted) {
    // Six links, none to mysite.example and none with rel. The expected three outbound and three
    // followable count three hosts as refused by the rule above. The rest count as outbound and,
    // lacking rel, as followable too.
    const std::string page = R"(<a href="http://xn--zz.example/">a</a>)"
                             R"(<a href="http://www.XN--ZZ.example/">b</a>)"
                             R"(<a href="http://a.xn--/">c</a>)"
                             R"(<a href="http://XN--NXA.example/">d</a>)"
                             R"(<a href="http://ab--c.example/">e</a>)"
                             R"(<a href="http://other.example/">f</a>)";
    const LinkAudit audit = auditLinks(page, htmlPage(), "mysite.example", "key");
    EXPECT_EQ(audit.outbound, 3);
    EXPECT_EQ(audit.followableOutbound, 3);
}

// The audit reads the first 15 MB of a page and says so; a link beyond is
// not seen, one within is.
TEST(Reading, LongPageIsReadToItsCapAndSaysSo) {
    // The link comes first, followed by spaces up to 1000 bytes past MaxReadBytes. The link lies
    // within the part that is read, so the verdict is linked, and reason read_cap records that the
    // page went on past the cap.
    std::string page = Link;
    page.resize(MaxReadBytes + 1000, ' ');
    const LinkAudit within = auditLinks(page, htmlPage(), "mysite.example", "key");
    EXPECT_STREQ(auditVerdictCode(within.verdict), "linked");
    EXPECT_EQ(within.reason, "read_cap");

    // The first link is blanked out in place and a new one is written from MaxReadBytes + 10,
    // wholly past the cap. Only unread bytes now hold a link, so the verdict is not_linked, still
    // with read_cap.
    page.replace(0, Link.size(), std::string(Link.size(), ' '));
    page.replace(MaxReadBytes + 10, Link.size(), Link);
    const LinkAudit beyond = auditLinks(page, htmlPage(), "mysite.example", "key");
    EXPECT_STREQ(auditVerdictCode(beyond.verdict), "not_linked");
    EXPECT_EQ(beyond.reason, "read_cap");

    // Cut to exactly MaxReadBytes, the page of spaces fits the cap, so nothing is reported cut: a
    // page as long as the cap is read whole.
    page.resize(MaxReadBytes);
    EXPECT_EQ(auditLinks(page, htmlPage(), "mysite.example", "key").reason, "");
}

// Of many links to the user the first hundred are kept, unless a later one
// ranks above them all: it takes the last place and the verdict rests on it.
TEST(Reading, HundredLinksKeptWithTheBest) {
    // 300 nofollow links to the user, each with text "k" so that none carries the keyword. They
    // are followed by a followable link with the keyword at /best and a followable one with other
    // text at the root.
    std::string page;
    for (int i = 0; i < 300; ++i)
        page += "<a href=\"http://mysite.example/" + std::to_string(i) + "\" rel=nofollow>k</a>";
    page +=
        "<a href=\"http://mysite.example/best\">key</a><a href=\"http://mysite.example/\">x</a>";
    const LinkAudit audit = auditLinks(page, htmlPage(), "mysite.example", "key");
    // linksToUser counts every one of the 302 links, kept or not, while links holds MaxKeptLinks
    // entries.
    EXPECT_EQ(audit.linksToUser, 302);
    ASSERT_EQ(audit.links.size(), MaxKeptLinks);
    // Indices 0 to 98 keep the first 99 nofollow links in page order. The last place holds /best,
    // which outranks them all. The later root link with text "x" does not take that place back, so
    // best is 99.
    EXPECT_EQ(audit.links[98].url, "http://mysite.example/98");
    EXPECT_EQ(audit.links[99].url, "http://mysite.example/best");
    EXPECT_EQ(audit.best, 99);
    EXPECT_STREQ(auditVerdictCode(audit.verdict), "linked");
}

} // namespace
