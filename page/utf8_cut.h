// Cutting UTF-8 text to a byte budget without splitting a character: the
// reading keeps anchor texts this way and the audit its snippets.
#pragma once

#include <cstddef>
#include <string_view>

namespace lm::page {

inline bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `n` bytes of `text` at most, not ending inside a character.
inline std::string_view utf8Head(std::string_view text, std::size_t n) {
    if (text.size() <= n) return text;
    std::size_t end = n;
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

// The last `n` bytes of `text` at most, not starting inside a character.
inline std::string_view utf8Tail(std::string_view text, std::size_t n) {
    if (text.size() <= n) return text;
    std::size_t start = text.size() - n;
    while (start < text.size() && isContinuationByte(text[start]))
        ++start;
    return text.substr(start);
}

} // namespace lm::page
