// Byte-exact operations on GBK text.
//
// A text is a std::string of GBK bytes. Walking a text goes character by
// character: a byte of 0x80 or more starts a two-byte character together with
// the byte after it, every other byte is a character by itself. Positions and
// lengths count bytes. These operations decide every value the checks write
// into the link table, so they are exact to the byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace lm::text {

// 1-based byte position of the first occurrence of `sought` that starts at a
// character start, or -1. With `ignoreCase` the bytes 'A'..'Z' equal 'a'..'z'
// (every byte is folded alike, also second bytes of two-byte characters).
// An empty `sought` is found at 1 in a non-empty text.
int findText(std::string_view text, std::string_view sought, bool ignoreCase);

// Every occurrence of `oldText` (case-sensitive, starting at a character
// start, left to right, never overlapping) replaced by `newText`.
std::string replaceAll(std::string_view text, std::string_view oldText, std::string_view newText);

// Folds full-width forms to ASCII, skips leading white space, takes one
// optional sign and reads decimal digits with 32-bit wrap-around; 0 when
// there is no digit.
std::int32_t textToInteger(std::string_view text);

// An engine's count as its page shows it: full-width forms folded, leading
// white space skipped (the ideographic space too), then decimal digits, with
// commas between them taken as separators. Nothing when there is no digit or
// the number does not fit 64 bits: the count is unknown, never 0.
std::optional<std::int64_t> textToCount(std::string_view text);

// "%d" for integers, "%.13g" for reals.
std::string numberToText(std::int32_t value);
std::string numberToText(double value);

// Number of bytes before the first NUL.
int textLength(std::string_view text);

std::string joinTexts(std::initializer_list<std::string_view> texts);

// The text up to (not including) its first NUL byte.
std::string_view cutAtNul(std::string_view text);

} // namespace lm::text
