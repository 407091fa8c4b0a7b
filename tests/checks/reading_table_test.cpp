// The audit's reading of a page, one small page a line: what a browser with
// scripts off makes of it decides the verdict, the anchor text and the rel
// words of the best link to the user.
#include "checks/link_audit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lm::checks;

// One row of the table. The verdict is compared as its code string, text is compared with the best
// link's anchor text, and rel with its rel words joined by single spaces, so the empty defaults
// mean no anchor text and no rel words. url is compared only when it is not empty.
struct ReadingCase {
    const char* name;
    std::string html;
    const char* verdict;
    const char* text = ""; // of the best link
    const char* rel = "";
    const char* target = "mysite.example";
    const char* url = ""; // the best link's resolved address, when it matters
};

// Prints the page's HTML, so a failing row shows its markup.
void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.html;
}

FetchFacts htmlPage() {
    FetchFacts facts;
    facts.finalAddress = "http://partner.example/dir/page.html";
    facts.status = 200;
    facts.contentType = "text/html; charset=utf-8";
    facts.end = FetchEnd::Complete;
    facts.noAnswer = NoAnswerReason::None;
    return facts;
}

// A plain link to the target whose whole text is "key", the keyword every case passes to
// auditLinks, so wherever a browser reads it as a link the verdict is "linked" with text "key".
const std::string Link = R"(<a href="http://mysite.example/">key</a>)";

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
    {"RobotsMetaNofollow", R"(<meta name="ROBOTS" content="nofollow">)" + Link,
     "linked_not_followable", "key"},
};

class Reading : public testing::TestWithParam<ReadingCase> {};

// The audit gets the page, the fetch facts above, the row's target and the keyword "key".
TEST_P(Reading, VerdictTextAndRelAreABrowsers) {
    const ReadingCase& c = GetParam();
    const LinkAudit audit = auditLinks(c.html, htmlPage(), c.target, "key");
    EXPECT_STREQ(auditVerdictCode(audit.verdict), c.verdict);
    // A negative best means no link to the user was chosen; the row must then expect empty text,
    // and nothing else is compared.
    if (audit.best < 0) {
        EXPECT_STREQ(c.text, "");
        return;
    }
    // best is signed so that it can hold the negative value checked above; past that check it is
    // an index into links.
    const LinkToUser& best = audit.links[static_cast<std::size_t>(audit.best)];
    EXPECT_EQ(best.anchorText, c.text);
    // Joins the rel words with one space between them: {"external", "ugc"} gives "external ugc",
    // matching RelWordsLowerCase.
    std::string rel;
    for (const std::string& word : best.rel)
        rel += (rel.empty() ? "" : " ") + word;
    EXPECT_EQ(rel, c.rel);
    // Only rows that name a resolved address check it; the rest leave url empty.
    if (*c.url != '\0') {
        EXPECT_EQ(best.url, c.url);
    }
}

// Names each instance after the row's name field.
INSTANTIATE_TEST_SUITE_P(Pages, Reading, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
