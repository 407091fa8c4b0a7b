// The program's one rule for well-formed UTF-8: what a character is, and how
// far a sequence that is none reaches. Every reader of UTF-8 from outside
// (pages on their way to the command line, partner lists) asks it, and each
// decides for itself what an ill-formed sequence becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lm::text {

// The UTF-8 sequence that starts at text[at].
struct Utf8Sequence {
    // Its bytes: a well-formed character's (1 to 4), or the maximal
    // ill-formed part of one (at least 1), as the encoding standard
    // decodes it: the bytes up to where a character can no longer be made.
    std::size_t size = 0;
    bool wellFormed = false;
};

// A well-formed character is a byte below 0x80 or a lead byte with its
// continuation bytes, neither overlong, nor a surrogate, nor above U+10FFFF.
// `at` must be within `text`.
constexpr Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};
    // How many bytes follow the lead, and the range of the first of them
    // (the others are always 80..BF).
    std::size_t follow = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // above U+10FFFF
    }
    std::size_t taken = 1;
    while (taken <= follow && at + taken < text.size()) {
        const unsigned char next = byte(at + taken);
        const bool fits = taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!fits) break;
        ++taken;
    }
    return {taken, follow > 0 && taken == follow + 1};
}

// The code point of `character`, one well-formed UTF-8 character.
constexpr std::uint32_t codePointOf(std::string_view character) {
    if (character.size() == 1) return static_cast<unsigned char>(character[0]);
    std::uint32_t cp = static_cast<unsigned char>(character[0]) & (0x3Fu >> (character.size() - 1));
    for (std::size_t k = 1; k < character.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(character[k]) & 0x3Fu);
    return cp;
}

} // namespace lm::text
