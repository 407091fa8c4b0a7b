#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sequence at the start of some bytes: how many bytes it takes and
// whether they make a character.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::size_t size;
    bool wellFormed;
};

const SequenceCase SequenceCases[] = {
    {"Ascii", "a\xFF", 1, true},
    {"Nul", std::string("\0a", 2), 1, true},
    {"TwoBytes", "\xC3\xA9!", 2, true},
    {"ThreeBytes", "\xE9\x93\xBE", 3, true},
    {"FourBytes", "\xF0\x9D\x84\x9E", 4, true},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", 4, true},
    {"StrayContinuation", "\x80\x80", 1, false},
    {"OverlongLead", "\xC0\xAF", 1, false},
    {"OverlongThree", "\xE0\x80\xAF", 1, false},
    {"OverlongFour", "\xF0\x8F\xBF\xBF", 1, false},
    {"Surrogate", "\xED\xA0\x80", 1, false},
    {"AboveU10FFFF", "\xF4\x90\x80\x80", 1, false},
    {"LeadBeyondF4", "\xF5\x80\x80\x80", 1, false},
    {"ByteFF", "\xFF", 1, false},
    // A cut sequence is one ill-formed part up to where it stops.
    {"CutAtTheEnd", "\xE9\x93", 2, false},
    {"CutByAscii", "\xF0\x9D\x84x", 3, false},
    {"CutByALead", "\xE9\xE9\x93\xBE", 1, false},
    // GBK's 链 (0xC1 0xB4) is no UTF-8: 0xC1 would be overlong.
    {"GbkCharacter", "\xC1\xB4", 1, false},
};

class Utf8Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8Sequence, IsOneCharacterOrTheIllFormedPartItStarts) {
    const SequenceCase& c = GetParam();
    const lm::text::Utf8Sequence sequence = lm::text::utf8SequenceAt(c.bytes, 0);
    EXPECT_EQ(sequence.size, c.size);
    EXPECT_EQ(sequence.wellFormed, c.wellFormed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Sequence, testing::ValuesIn(SequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, CodePointsOfWellFormedCharacters) {
    EXPECT_EQ(lm::text::codePointOf("A"), 0x41u);
    EXPECT_EQ(lm::text::codePointOf("\xC3\xA9"), 0xE9u);
    EXPECT_EQ(lm::text::codePointOf("链"), 0x94FEu);
    EXPECT_EQ(lm::text::codePointOf("𝄞"), 0x1D11Eu);
    EXPECT_EQ(lm::text::codePointOf("\xF4\x8F\xBF\xBF"), 0x10FFFFu);
}

} // namespace
