#include "text/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace ascii = lm::text::ascii;

namespace {

// One byte and what every class and case helper says of it.
struct ByteCase {
    const char* name;
    char byte;
    char lower, upper;
    bool alpha, digit, hexDigit, space, cSpace, blank;
};

const ByteCase ByteCases[] = {
    {"UpperLetter", 'Q', 'q', 'Q', true, false, false, false, false, false},
    {"LowerLetter", 'q', 'q', 'Q', true, false, false, false, false, false},
    {"UpperI", 'I', 'i', 'I', true, false, false, false, false, false},
    {"HexLetter", 'F', 'f', 'F', true, false, true, false, false, false},
    {"Digit", '7', '7', '7', false, true, true, false, false, false},
    {"BeforeA", '@', '@', '@', false, false, false, false, false, false},
    {"AfterZ", '[', '[', '[', false, false, false, false, false, false},
    {"Space", ' ', ' ', ' ', false, false, false, true, true, true},
    {"Tab", '\t', '\t', '\t', false, false, false, true, true, true},
    {"LineFeed", '\n', '\n', '\n', false, false, false, true, true, false},
    {"FormFeed", '\f', '\f', '\f', false, false, false, true, true, false},
    {"CarriageReturn", '\r', '\r', '\r', false, false, false, true, true, false},
    {"VerticalTab", '\v', '\v', '\v', false, false, false, false, true, false},
    {"Nul", '\0', '\0', '\0', false, false, false, false, false, false},
    // Latin-1's É and the first byte of GBK's 蓘 (0xC9 0x41): a locale
    // that lowers 0xC9 would change a Chinese character.
    {"HighByte", '\xC9', '\xC9', '\xC9', false, false, false, false, false, false},
    // Latin-1's no-break space, white space to some locales.
    {"NoBreakSpaceByte", '\xA0', '\xA0', '\xA0', false, false, false, false, false, false},
    {"LastByte", '\xFF', '\xFF', '\xFF', false, false, false, false, false, false},
};

class AsciiByte : public testing::TestWithParam<ByteCase> {};

TEST_P(AsciiByte, ClassAndCaseLookAtAsciiOnly) {
    const ByteCase& c = GetParam();
    EXPECT_EQ(ascii::lower(c.byte), c.lower);
    EXPECT_EQ(ascii::upper(c.byte), c.upper);
    EXPECT_EQ(ascii::isAlpha(c.byte), c.alpha);
    EXPECT_EQ(ascii::isDigit(c.byte), c.digit);
    EXPECT_EQ(ascii::isAlnum(c.byte), c.alpha || c.digit);
    EXPECT_EQ(ascii::isHexDigit(c.byte), c.hexDigit);
    EXPECT_EQ(ascii::isSpace(c.byte), c.space);
    EXPECT_EQ(ascii::isCSpace(c.byte), c.cSpace);
    EXPECT_EQ(ascii::isBlank(c.byte), c.blank);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsciiByte, testing::ValuesIn(ByteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever locale the window has set, the helpers answer as the C locale
// does for ASCII and leave every other byte alone. The locales tried are
// those where the C library's tolower changes 'I' or bytes above 0x7F; a
// machine without them still checks the C locale.
TEST(Ascii, AnswersAsTheCLocaleWhateverTheLocale) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1", "C.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const bool inAscii = b < 0x80;
            SCOPED_TRACE(testing::Message() << locale << " byte " << b);
            EXPECT_EQ(ascii::lower(c), b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c);
            EXPECT_EQ(ascii::upper(c), b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c);
            EXPECT_EQ(ascii::isAlnum(c), inAscii &&
                                             std::strchr("0123456789"
                                                         "abcdefghijklmnopqrstuvwxyz"
                                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                         b) != nullptr &&
                                             b != 0);
            EXPECT_EQ(ascii::isCSpace(c), inAscii && b != 0 && std::strchr(" \t\n\v\f\r", b));
        }
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

// A text and what each text helper gives for it.
struct TextCase {
    const char* name;
    std::string text, other;
    bool equal, startsWith;
    std::size_t found; // findNoCase(text, other)
    std::string lowered, trimmed;
};

const TextCase TextCases[] = {
    {"SameLetters", "Charset", "charset", true, true, 0, "charset", "Charset"},
    {"PrefixOnly", "HTTP://a.example/", "http://", false, true, 0, "http://a.example/",
     "HTTP://a.example/"},
    {"FoundLater", "text/html; CHARSET=gbk", "charset", false, false, 11, "text/html; charset=gbk",
     "text/html; CHARSET=gbk"},
    {"NotThere", "<meta>", "charset", false, false, std::string::npos, "<meta>", "<meta>"},
    {"ShorterThanPrefix", "htt", "http://", false, false, std::string::npos, "htt", "htt"},
    {"EmptyNeedle", "abc", "", false, true, 0, "abc", "abc"},
    {"WhiteSpaceAround", " \t\r\n\fText \n", "text", false, false, 5, " \t\r\n\ftext \n", "Text"},
    {"OnlyWhiteSpace", " \n\t ", "", false, true, 0, " \n\t ", ""},
    // GBK 蓘 is 0xC9 0x41: its second byte is the letter A, and a high byte
    // is never folded onto another.
    {"GbkBytes", "\xC9\x41", "\xC9\x61", true, true, 0, "\xC9\x61", "\xC9\x41"},
    {"HighBytesKeepTheirCase", "\xC9", "\xE9", false, false, std::string::npos, "\xC9", "\xC9"},
    // The vertical tab is C white space but not HTML white space.
    {"VerticalTabStays", "\va\v", "A", false, false, 1, "\va\v", "\va\v"},
};

class AsciiText : public testing::TestWithParam<TextCase> {};

TEST_P(AsciiText, ComparesFindsLowersAndTrims) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ascii::equalsNoCase(c.text, c.other), c.equal);
    EXPECT_EQ(ascii::equalsNoCase(c.other, c.text), c.equal);
    EXPECT_EQ(ascii::startsWithNoCase(c.text, c.other), c.startsWith);
    EXPECT_EQ(ascii::findNoCase(c.text, c.other), c.found);
    EXPECT_EQ(ascii::lowered(c.text), c.lowered);
    EXPECT_EQ(ascii::trimmed(c.text), c.trimmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsciiText, testing::ValuesIn(TextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ascii, FindsFromAPlaceAndTrimsWhatItIsTold) {
    EXPECT_EQ(ascii::findNoCase("charset=a; CHARSET=b", "charset", 1), 11u);
    EXPECT_EQ(ascii::findNoCase("abc", "", 3), 3u);
    EXPECT_EQ(ascii::findNoCase("abc", "", 4), std::string::npos);
    // engines.txt lines: blanks and a CR, never a form feed.
    const auto blankOrCr = [](char c) { return ascii::isBlank(c) || c == '\r'; };
    EXPECT_EQ(ascii::trimmed(" \tbaidu=host\f\r", blankOrCr), "baidu=host\f");
}

} // namespace
