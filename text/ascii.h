// Small helpers for ASCII text: letter case, digits, white space, trimming
// and comparing letter case aside. One home for them, so that every reader
// (page bytes, URLs, settings files, partner lists) follows the same rules.
//
// Every helper looks at ASCII only and never at the locale: the window sets
// the user's locale, where std::tolower and std::isspace may change bytes of
// GBK or UTF-8 text, or letters such as 'I'. A byte of 0x80 or above is never
// a letter, digit or space here and keeps its case. Inline and constexpr:
// the page reader calls them for every byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lm::text::ascii {

constexpr bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isAlpha(char c) {
    return isUpper(c) || isLower(c);
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}
constexpr bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// White space as the HTML and URL standards have it: tab, line feed, form
// feed, carriage return and space.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// White space as the C locale has it: isSpace and the vertical tab.
constexpr bool isCSpace(char c) {
    return isSpace(c) || c == '\v';
}
// A blank within a line: space or tab.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr char lower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = lower(c);
    return result;
}

// Whether `a` and `b` are equal, ASCII letter case aside.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Where `needle` first is in `text` from `from` on, ASCII letter case
// aside; npos when nowhere.
constexpr std::size_t findNoCase(std::string_view text, std::string_view needle,
                                 std::size_t from = 0) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == lower(needle[k]))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// `text` without the characters `isTrimmed` takes (white space unless told)
// at either end.
template <class IsTrimmed = bool (*)(char)>
constexpr std::string_view trimmed(std::string_view text, IsTrimmed isTrimmed = isSpace) {
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace lm::text::ascii
