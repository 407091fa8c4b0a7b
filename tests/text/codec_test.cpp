#include "text/codec.h"

#include <gtest/gtest.h>

using namespace lm::text;

TEST(Codec, ProgramTextsBecomeGbkBytes) {
    EXPECT_EQ(gbk("序列"), "\xD0\xF2\xC1\xD0");
    EXPECT_EQ(gbk("abc"), "abc");
}

TEST(Codec, DisplayRoundTripsGb18030AndMarksInvalidBytes) {
    const std::string typed = "链接 € 𝄞"; // the last two are outside GBK
    EXPECT_EQ(toUtf8(fromUtf8(typed)), typed);
    EXPECT_EQ(toUtf8("a\xFF"
                     "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(toUtf8("\xD0"), "\xEF\xBF\xBD"); // a lone lead byte at the end
}

// Outputs up to three times their input (bad bytes, characters that GB18030
// writes in four bytes), long enough to outgrow any first guess of their size.
TEST(Codec, OutputsLongerThanTheirInputComeOutWhole) {
    std::string bad(5000, '\xFF'), badShown, accented, accentedGb;
    for (int i = 0; i < 5000; ++i) {
        badShown += "\xEF\xBF\xBD";
        accented += "À";                  // two bytes in UTF-8
        accentedGb += "\x81\x30\x86\x38"; // four in GB18030
    }
    EXPECT_EQ(toUtf8(bad), badShown);
    EXPECT_EQ(fromUtf8(accented), accentedGb);
    EXPECT_EQ(toUtf8(accentedGb), accented);
}

// Page text on its way to the command line's output: every ill-formed part
// becomes one U+FFFD, as the encoding standard decodes it.
TEST(Codec, ValidUtf8ReplacesEveryIllFormedPart) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string bytes, expected;
    } cases[] = {
        {"plain 链接 𝄞", "plain 链接 𝄞"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\x80\xBF", R + R},                 // stray continuation bytes
        {"\xE9\x93", R},                     // a cut sequence at the end
        {"\xE9\x93x", R + "x"},              // and in the middle
        {"\xC0\xAF", R + R},                 // overlong
        {"\xE0\x80\xAF", R + R + R},         // overlong, three bytes
        {"\xED\xA0\x80", R + R + R},         // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\xF0\x9D\x84", R},                 // a cut four-byte sequence
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(validUtf8(c.bytes), c.expected);
    }
}
