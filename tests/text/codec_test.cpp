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
