// The pattern search skips parts of a page where no match can start; these
// tests hold it to the plain Boost search on the fixture pages and on
// generated ones.
#include "checks/pattern.h"

#include "tests/support/plain_search.h"
#include "tests/support/sample_pages.h"
#include "text/codec.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

using namespace lm::checks;
using namespace lm::testsupport;
using lm::text::gbk;

namespace {

// "keyword-anchor" -> "KeywordAnchor", for test names.
std::string camelCase(const std::string& name) {
    std::string out;
    bool upper = true;
    for (char c : name) {
        if (c == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

void expectSameAsPlain(const std::string& patternText, const std::string& page) {
    Pattern pattern;
    const PlainResult plain = plainSearchAll(patternText, page);
    EXPECT_EQ(pattern.compile(patternText), plain.compiled);
    const MatchList fast = pattern.searchAll(page);
    EXPECT_EQ(compareWithPlain(patternText, page, fast, plain), "")
        << "pattern: " << patternText << "\nmatches: " << fast.size()
        << (plain.gaveUp ? " (plain Boost gave up)" : "");
}

// The check patterns over the fixture pages with the matching snippet at the
// start, in the middle, at the end, or absent.
class CheckPatternOnFixturePages
    : public testing::TestWithParam<std::tuple<std::size_t, Placement>> {};

TEST_P(CheckPatternOnFixturePages, FindsWhatPlainBoostFinds) {
    const auto [patternIndex, where] = GetParam();
    const CheckPattern check = checkPatterns()[patternIndex];
    const std::string page = placeSnippet(fixtureHtml(8 * 1024), check.snippet, where);
    expectSameAsPlain(check.pattern, page);
}

INSTANTIATE_TEST_SUITE_P(Pages, CheckPatternOnFixturePages,
                         testing::Combine(testing::Range<std::size_t>(0, 8),
                                          testing::Values(Placement::Start, Placement::Middle,
                                                          Placement::End, Placement::Absent)),
                         [](const auto& info) {
                             return camelCase(checkPatterns()[std::get<0>(info.param)].name) + "_" +
                                    placementName(std::get<1>(info.param));
                         });

// A page of anchors where the keyword link stands only at the start: after
// it, plain Boost tries every later "<a" against the rest of the page and
// gives up at its effort bound. The fast search finds the same match and
// then stops, since the required pieces no longer fit.
TEST(CheckPatternWherePlainBoostGivesUp, FindsTheSameMatches) {
    const CheckPattern check = checkPatterns()[0];
    const std::string page =
        placeSnippet(syntheticHtml(100 * 1024, 7), check.snippet, Placement::Start);
    const PlainResult plain = plainSearchAll(check.pattern, page);
    ASSERT_TRUE(plain.gaveUp);
    Pattern pattern;
    ASSERT_TRUE(pattern.compile(check.pattern));
    const MatchList fast = pattern.searchAll(page);
    EXPECT_EQ(fast.size(), 1u);
    EXPECT_EQ(compareWithPlain(check.pattern, page, fast, plain), "");
}

// An anchored attempt at an "<a" a few hundred bytes before the end of a long
// page has a small effort budget (Boost sizes it by the text after the
// attempt's start) and gives up where the plain search, sized by the whole
// page, completes: the search then takes the plain search's answer, which
// here is the real link after it.
TEST(AnchoredAttemptThatGivesUp, FallsBackToPlainBoost) {
    const std::string patternText = "<a([^>]*)([^>]*)([^>]*)[0-9]y";
    const std::string page = std::string(2000, ' ') + "<a" + std::string(300, 'x') + "y> <a1y";
    boost::regex expression(patternText, boost::regex_constants::perl);
    boost::match_results<std::string::const_iterator> anchored;
    ASSERT_THROW(boost::regex_search(page.cbegin() + 2000, page.cend(), anchored, expression,
                                     boost::match_continuous, page.cbegin()),
                 std::runtime_error);
    const PlainResult plain = plainSearchAll(patternText, page);
    ASSERT_FALSE(plain.gaveUp);
    ASSERT_EQ(plain.matches.size(), 1u);
    expectSameAsPlain(patternText, page);
}

// Generated pages: anchors to the target with and without the keyword, the
// keyword before the target, the target in another letter case, relative
// links and text, in random order.
std::string generatedPage(std::mt19937& random, const std::string& target,
                          const std::string& keyword) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::string page;
    for (std::size_t parts = pick(40) + 1; parts > 0; --parts) {
        switch (pick(12)) {
        case 0:
            page += "<a href=\"http://" + target + "/\">" + keyword + "</a>";
            break;
        case 1:
            page += "<a rel=nofollow href=http://" + target + ">x</a>";
            break;
        case 2:
            page += keyword + " <a href=\"http://" + target + "\">y</a>";
            break;
        case 3:
            page += "<A HREF=\"HTTP://" + target + "\">" + keyword + "</A>";
            break;
        case 4:
            page += "<a href=\"/local\">" + keyword + "</a>\r\n";
            break;
        case 5:
            page += "<a href=\"http://other.example/\">" + gbk("其他") + "</a>";
            break;
        case 6:
            page += "<a class=x\nhref='http://" + target + "/p?q=1'>" + keyword;
            break;
        case 7:
            page += "</a> <a ";
            break;
        default:
            page += "<p>" + gbk("文字") + " text " + keyword.substr(0, 1) + "</p>\n";
            break;
        }
    }
    return page;
}

struct Inserted {
    std::string target, keyword;
};

class CheckPatternOnGeneratedPages : public testing::TestWithParam<Inserted> {};

TEST_P(CheckPatternOnGeneratedPages, FindsWhatPlainBoostFinds) {
    const auto& inserted = GetParam();
    const auto patterns = checkPatterns(inserted.target, inserted.keyword, inserted.target);
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        const std::string page = generatedPage(random, inserted.target, inserted.keyword);
        for (const auto& check : patterns) {
            SCOPED_TRACE(check.name + " round " + std::to_string(round));
            expectSameAsPlain(check.pattern, page);
        }
    }
}

// User text goes into the patterns unescaped, so metacharacters in it act as
// such; GBK second bytes can be "|", "[" or "\".
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckPatternOnGeneratedPages,
    testing::Values(Inserted{"mysite.example", gbk("我的关键词")}, Inserted{"my.site", "key word"},
                    Inserted{"a+b.example", "k*w"}, Inserted{"(my)site", "(kw)"},
                    Inserted{"my|site", "kw"}, Inserted{"site", "k|w"}, Inserted{"[ms]ite", "k.?w"},
                    Inserted{"^site", "kw$"}, Inserted{"si\\.te", "k\\w"},
                    Inserted{"site", "\xB0\x7C\xB0\xA1"}, Inserted{"site", "\xB0\x5C\xB0\xA1"},
                    Inserted{"s{2}ite", "(?=k)kw"}, Inserted{"", ""}, Inserted{"site", "a*"}),
    [](const auto& info) { return "Text" + std::to_string(info.index); });

// Patterns beyond the checks' own: classes, ranges, repeats and groups,
// where the search uses the byte after the leading literal.
class OtherPatternOnGeneratedPages : public testing::TestWithParam<std::string> {};

TEST_P(OtherPatternOnGeneratedPages, FindsWhatPlainBoostFinds) {
    std::mt19937 random(777);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameAsPlain(GetParam(), generatedPage(random, "site.example", "kw"));
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, OtherPatternOnGeneratedPages,
                         testing::Values("<strong>([0-9]+)</strong>", "<strong>[^0-9<]+</",
                                         "<b>[]x-]+", "<b>[\\]]", "<strong>[1-3a]",
                                         "<strong>(([0-9])|n)", "ab(c+)", "kw(ab)+s", "<p>(kw)?ab",
                                         "<a[ \r\n]+href", "a.c\\+", "<strong>$", "<a(.*)</a>",
                                         "<a(.*?)$"));

} // namespace
