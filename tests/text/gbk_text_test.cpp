/*
 * Tests the GBK-aware text helpers: finding and replacing match only at character starts, so the
 * second byte of a two-byte character is never read as ASCII; numbers are read with full-width
 * digits folded and written as text. Each group pairs a case struct, a parameterized fixture and a
 * value list, and gbk() turns the program's UTF-8 literals into the GBK bytes the helpers take.
 */
#include "text/codec.h"
#include "text/gbk_text.h"

#include <gtest/gtest.h>

using namespace lm::text;

namespace {

// Positions are one-based, so "nofollow" in "rel=NoFollow" is at 5. An empty text never matches,
// not even an empty needle, while an empty needle in "abc" matches at 1.
struct FindCase {
    std::string text, sought;
    bool ignoreCase;
    int expected;
};

class FindText : public testing::TestWithParam<FindCase> {};

TEST_P(FindText, ReturnsOneBasedCharacterStartOrMinusOne) {
    const auto& c = GetParam();
    EXPECT_EQ(findText(c.text, c.sought, c.ignoreCase), c.expected);
}

// 0x81 0x41 is one character, so its A is skipped and the A after it, the third byte, is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindText,
    testing::Values(FindCase{"rel=NoFollow", "nofollow", true, 5},
                    FindCase{"rel=NoFollow", "nofollow", false, -1},
                    FindCase{"\x81\x41", "A", false, -1}, // "A" inside 丄 is no character start
                    FindCase{"\x81\x41"
                             "A",
                             "A", false, 3},
                    FindCase{"", "x", false, -1}, FindCase{"abc", "", false, 1},
                    FindCase{"", "", false, -1}, FindCase{"abc", "abcd", false, -1},
                    // Folding applies to second bytes too: 0xC1 0x41 vs 0xC1 0x61.
                    FindCase{"\xC1\x41", "\xC1\x61", true, 1},
                    FindCase{"\xC1\x41", "\xC1\x61", false, -1}));

struct ReplaceCase {
    std::string text, oldText, newText, expected;
};

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, ReplacesLeftToRightAtCharacterStarts) {
    const auto& c = GetParam();
    EXPECT_EQ(replaceAll(c.text, c.oldText, c.newText), c.expected);
}

// The search resumes after each inserted text, so "aa" with "a" replaced by "aa" ends as "aaaa"
// and does not loop. An empty old text changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    testing::Values(ReplaceCase{"1,230,000", ",", "", "1230000"},
                    ReplaceCase{gbk("约1,005"), gbk("约"), "", "1,005"},
                    // 数 is CA FD; in 事势 (CA C2 CA C6) no; in B0 CA FD A1 it stands across
                    // two characters and stays.
                    ReplaceCase{"\xB0\xCA\xFD\xA1", gbk("数"), "", "\xB0\xCA\xFD\xA1"},
                    ReplaceCase{gbk("数约12"), gbk("数"), "", gbk("约12")},
                    ReplaceCase{"aaa", "aa", "b", "ba"}, ReplaceCase{"aa", "a", "aa", "aaaa"},
                    ReplaceCase{"", "a", "b", ""}, ReplaceCase{"abc", "", "x", "abc"},
                    ReplaceCase{"ab", "abc", "x", "ab"}));

struct IntegerCase {
    std::string text;
    std::int32_t expected;
};

class TextToInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(TextToInteger, ReadsLeadingDecimalWithFullWidthFolding) {
    EXPECT_EQ(textToInteger(GetParam().text), GetParam().expected) << GetParam().text;
}

// Values beyond 32 bits wrap: 2147483648 reads as INT32_MIN and 4294967295 as -1. Reading stops at
// the first non-digit, so "１，２３４" gives 1, and a sign must touch its digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToInteger,
    testing::Values(IntegerCase{"1230000(1000)", 1230000}, IntegerCase{gbk("　42"), 42},
                    IntegerCase{gbk("１２３"), 123}, IntegerCase{" -15", -15},
                    IntegerCase{"- 5", 0}, IntegerCase{gbk("约1230000"), 0},
                    IntegerCase{"2147483648", INT32_MIN}, IntegerCase{"4294967296", 0},
                    IntegerCase{"4294967295", -1}, IntegerCase{"", 0}, IntegerCase{"+7", 7},
                    IntegerCase{gbk("１，２３４"), 1}, IntegerCase{gbk("－１５"), -15},
                    IntegerCase{"\t\r\n\v\f 9x", 9}, IntegerCase{"abc", 0}));

struct CountCase {
    std::string text;
    std::optional<std::int64_t> expected;
};

class TextToCount : public testing::TestWithParam<CountCase> {};

TEST_P(TextToCount, ReadsA64BitCountOrNothing) {
    EXPECT_EQ(textToCount(GetParam().text), GetParam().expected) << GetParam().text;
}

// Unlike textToInteger, commas between digits are skipped, whether ASCII or full-width. A value
// above INT64_MAX, a minus sign, a leading comma or no digits at all give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToCount,
    testing::Values(
        CountCase{gbk("１２３５０００"), 1235000}, CountCase{gbk("　1230000 "), 1230000},
        CountCase{"2000000000", 2000000000}, CountCase{"9000000000", 9000000000},
        CountCase{"9223372036854775807", INT64_MAX}, CountCase{"9223372036854775808", std::nullopt},
        CountCase{gbk("很多"), std::nullopt}, CountCase{"", std::nullopt},
        CountCase{"1,234,567", 1234567}, CountCase{gbk("１，２３４"), 1234}, CountCase{"12,", 12},
        CountCase{",5", std::nullopt}, CountCase{"-15", std::nullopt}, CountCase{" 42 (3)", 42}));

// Whole reals print with no decimal point, even past 32 bits. 1e13 has fourteen digits, so it goes
// to exponent form.
TEST(NumberToText, IntegersUseDecimalAndRealsThirteenSignificantDigits) {
    EXPECT_EQ(numberToText(0), "0");
    EXPECT_EQ(numberToText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(numberToText(-15.0), "-15");
    EXPECT_EQ(numberToText(1000.0), "1000");
    EXPECT_EQ(numberToText(4294967295.0), "4294967295");
    EXPECT_EQ(numberToText(-4294967295.0), "-4294967295");
    EXPECT_EQ(numberToText(0.5), "0.5");
    EXPECT_EQ(numberToText(1e13), "1e+13");
}

// Lengths count bytes and stop at the first NUL: "数a" is 3 in GBK, and "ab\0cd" is 2.
TEST(TextLengthAndJoin, CountBytesAndConcatenate) {
    EXPECT_EQ(textLength(gbk("数a")), 3);
    EXPECT_EQ(textLength(std::string("ab\0cd", 5)), 2);
    EXPECT_EQ(joinTexts({"a", "", "b"}), "ab");
    EXPECT_EQ(joinTexts({"", ""}), "");
}

} // namespace
