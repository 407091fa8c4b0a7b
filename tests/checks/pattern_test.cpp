/*
 * Checks Pattern's compile and searchAll on fixed cases: each case gives a pattern, a text and the
 * expected matches in order, with the offset and text of each whole match and, where given, of
 * submatches 1 and 2. Separate tests cover a Pattern that was never compiled, a failed compile
 * after a successful one, a second compile, the case flag, submatch indices outside the groups,
 * and a search that Boost abandons partway. Each test builds its own Pattern, so no state passes
 * between tests.
 */
#include "checks/pattern.h"

#include "text/codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lm::checks;
using lm::text::gbk;

namespace {

// One expected match: its whole text and its offset, and the text of
// submatch 1 and 2 where the case names them (nullopt: not looked at).
struct Expected {
    // Byte offset of the whole match, read from groups[0] and counted from the start of the text
    // handed to searchAll.
    std::size_t offset;
    std::string whole;
    // A group that took no part in the match is compared as empty text, as in
    // GroupThatTookNoPartIsEmpty.
    std::optional<std::string> group1 = std::nullopt;
    std::optional<std::string> group2 = std::nullopt;
};

// An empty matches list requires searchAll to return nothing; name becomes the test's name.
struct SearchCase {
    std::string name;
    std::string pattern;
    std::string text;
    std::vector<Expected> matches;
};

class SearchAll : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchAll, FindsTheseMatchesInOrder) {
    const auto& c = GetParam();
    Pattern pattern;
    ASSERT_TRUE(pattern.compile(c.pattern));
    const MatchList found = pattern.searchAll(c.text);
    // This is an assertion, not an expectation, because the loop below indexes both lists up to
    // found's size, so a shorter expected list would be read past its end.
    ASSERT_EQ(found.size(), c.matches.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("match " + std::to_string(i));
        const auto& want = c.matches[i];
        EXPECT_EQ(found[i].groups[0].offset, want.offset);
        EXPECT_EQ(matchText(found[i], c.text), want.whole);
        if (want.group1) {
            EXPECT_EQ(submatchText(found[i], c.text, 1), *want.group1);
        }
        if (want.group2) {
            EXPECT_EQ(submatchText(found[i], c.text, 2), *want.group2);
        }
    }
}

// Worked traces: "aa" over "aaaaa" matches at 0 and 2, and the fifth a is left unmatched. "a*"
// over "baa" matches empty at 0 and stops, so the later "aa" is never reported. Over "aab" it
// takes "aa", then the empty match at 2, then stops. The keyword pattern starts at the first "<a"
// even with lazy groups, so its one match covers both anchors.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchAll,
    testing::Values(
        SearchCase{"EmptyTextRunsNoEngine", "a*", "", {}},
        SearchCase{"EmptyMatchAtStartEnds", "a*", "baa", {{0, ""}}},
        SearchCase{"NextSearchStartsWhereMatchEnded", "aa", "aaaaa", {{0, "aa"}, {2, "aa"}}},
        // An empty match later on is kept once, then the search stops.
        SearchCase{"EmptyMatchAfterStartIsKeptOnce", "a*", "aab", {{0, "aa"}, {2, ""}}},
        SearchCase{"EmptyLookaheadMatchIsKeptOnce", "(?=b)", "abab", {{1, ""}}},
        SearchCase{"DotCrossesLineBreaks", "x(.*?)y", "x\r\ny", {{0, "x\r\ny", "\r\n"}}},
        SearchCase{"DigitsOnlyInStrong",
                   "<strong>([0-9]+)</strong>",
                   "<strong>1,234</strong><strong>56</strong>",
                   {{22, "<strong>56</strong>", "56"}}},
        SearchCase{"GroupThatTookNoPartIsEmpty", "(a)|(b)", "b", {{0, "b", "", "b"}}},
        // Each search is a search of its own: "^" and "\b" see its start as
        // the start of the text, look-behind sees nothing before it.
        SearchCase{"CaretMatchesAtEverySearchStart", "^a", "aaa", {{0, "a"}, {1, "a"}, {2, "a"}}},
        SearchCase{"WordBoundaryAtEverySearchStart", "\\ba", "aaa", {{0, "a"}, {1, "a"}, {2, "a"}}},
        SearchCase{"LookBehindSeesNothingBeforeSearchStart", "a|(?<=a)b", "ab", {{0, "a"}}},
        SearchCase{"CaretAlsoMatchesAfterLineBreak", "^b", "ab\nb", {{3, "b"}}},
        // GBK bytes are plain literals, found across character boundaries:
        // the bytes of 个 stand inside 案觥.
        SearchCase{"GbkLiteralAcrossCharacters", gbk("个"), gbk("案觥"), {{1, gbk("个")}}},
        SearchCase{
            "CountPatternCapturesGbk",
            gbk("找到相关结果(.*?)个"),
            gbk("百度为您找到相关结果约1,230,000个"),
            {{gbk("百度为您").size(), gbk("找到相关结果约1,230,000个"), gbk("约1,230,000")}}},
        SearchCase{"KeywordAnchorSpansFromEarlierAnchor",
                   "<a(.*?)href=(.*?)http://my.site(.*?)>(.*?)kw(.*?)</a>",
                   "<a href=/x>x</a> <a href=\"http://my.site/\">kw</a>",
                   {{0, "<a href=/x>x</a> <a href=\"http://my.site/\">kw</a>"}}}),
    [](const auto& info) { return info.param.name; });

// An uncompiled Pattern returns an empty list, and a failed compile leaves it uncompiled.
TEST(Pattern, NeverCompiledFindsNothing) {
    Pattern pattern;
    EXPECT_TRUE(pattern.searchAll("anything").empty());
    EXPECT_FALSE(pattern.compile("("));
    EXPECT_TRUE(pattern.searchAll("(").empty());
}

// After the failed compile, "a(b)" still runs: "xab" gives one match whose submatch 1 is "b".
TEST(Pattern, FailedCompileKeepsPreviousExpression) {
    Pattern pattern;
    ASSERT_TRUE(pattern.compile("a(b)"));
    EXPECT_FALSE(pattern.compile("("));
    const std::string text = "xab";
    const auto found = pattern.searchAll(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(submatchText(found[0], text, 1), "b");
}

TEST(Pattern, SecondCompileReplacesFirst) {
    Pattern pattern;
    ASSERT_TRUE(pattern.compile("a"));
    ASSERT_TRUE(pattern.compile("b"));
    EXPECT_EQ(pattern.searchAll("ab").size(), 1u);
    EXPECT_EQ(pattern.searchAll("aa").size(), 0u);
}

// Matching is case-sensitive unless false is passed as the second argument.
TEST(Pattern, CaseInsensitiveOnlyWhenAsked) {
    Pattern sensitive, insensitive;
    ASSERT_TRUE(sensitive.compile("NoFollow"));
    ASSERT_TRUE(insensitive.compile("NoFollow", false));
    EXPECT_TRUE(sensitive.searchAll("rel=nofollow").empty());
    EXPECT_EQ(insensitive.searchAll("rel=nofollow").size(), 1u);
}

// With one group, index 2 and index -1 both yield empty text rather than failing.
TEST(Pattern, SubmatchOutsideGroupsIsEmpty) {
    Pattern pattern;
    ASSERT_TRUE(pattern.compile("a(b)"));
    const std::string text = "ab";
    const auto found = pattern.searchAll(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(submatchText(found[0], text, 2), "");
    EXPECT_EQ(submatchText(found[0], text, -1), "");
}

// Boost gives up on catastrophic backtracking; the search ends there and
// keeps the match it had found before.
TEST(Pattern, SearchThatBoostGivesUpKeepsEarlierMatches) {
    // Trace: "xxy" at 0 is found first. From offset 3 on, the 40 x's end in "zy", so no y follows
    // them, and the nested repeats try their splits until Boost gives up.
    Pattern pattern;
    ASSERT_TRUE(pattern.compile("(x+x+)+y"));
    const std::string text = "xxy" + std::string(40, 'x') + "zy";
    const auto found = pattern.searchAll(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(matchText(found[0], text), "xxy");
}

} // namespace
