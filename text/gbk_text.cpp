/*
 * Implements the byte-exact GBK operations. Each one first cuts its inputs at their first NUL. The
 * searching and replacing walkers step by charWidth, so a match never starts on the second byte of
 * a two-byte character. The number readers fold full-width forms to ASCII with foldFullWidth, then
 * parse the folded copy.
 */
#include "text/gbk_text.h"

#include "text/ascii.h"

#include <charconv>

namespace lm::text {
namespace {

// Bytes of the character that starts at `pos` (1 or 2; 1 at the last byte).
std::size_t charWidth(std::string_view t, std::size_t pos) {
    // A high byte at the very end has no second byte, so it counts as one; this keeps every walker
    // from reading past the text.
    return static_cast<unsigned char>(t[pos]) >= 0x80 && pos + 1 < t.size() ? 2 : 1;
}

bool equalAt(std::string_view t, std::size_t pos, std::string_view s, bool ignoreCase) {
    // The case-folding branch indexes t directly, so the caller must make sure s fits after pos,
    // as findText's loop bound does.
    if (!ignoreCase) return t.compare(pos, s.size(), s) == 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (ascii::lower(t[pos + i]) != ascii::lower(s[i])) return false;
    return true;
}

// Full-width forms become their ASCII counterparts so that numbers typed with
// a Chinese input method read like ASCII ones.
std::string foldFullWidth(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        std::size_t w = charWidth(t, i);
        if (w == 2) {
            auto lead = static_cast<unsigned char>(t[i]);
            auto trail = static_cast<unsigned char>(t[i + 1]);
            if (lead == 0xA1 && trail == 0xA1) {
                out += ' ';
            } else if (lead == 0xA1 && trail == 0xAB) {
                out += '~';
            } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
                out += '*';
            } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                out += static_cast<char>(trail - 0x80);
            } else {
                out.append(t.substr(i, 2));
            }
        } else {
            out += t[i];
        }
        i += w;
    }
    return out;
}

} // namespace

std::string_view cutAtNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

int findText(std::string_view text, std::string_view sought, bool ignoreCase) {
    text = cutAtNul(text);
    sought = cutAtNul(sought);
    // An empty sought is found at 1 in a non-empty text, and nowhere in an empty one.
    if (sought.empty()) return text.empty() ? -1 : 1;
    // Stepping by charWidth skips second bytes, so a single-byte sought equal to a second byte is
    // never reported inside a two-byte character.
    for (std::size_t i = 0; i + sought.size() <= text.size(); i += charWidth(text, i))
        if (equalAt(text, i, sought, ignoreCase)) return static_cast<int>(i + 1);
    return -1;
}

std::string replaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
    text = cutAtNul(text);
    oldText = cutAtNul(oldText);
    newText = cutAtNul(newText);
    if (text.empty() || oldText.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A tail shorter than oldText cannot match and is copied unchanged.
        if (i + oldText.size() > text.size()) {
            out.append(text.substr(i));
            break;
        }
        // After a match, i jumps past oldText, so matches never overlap: replacing "aa" in "aaa"
        // gives newText followed by "a".
        if (text.compare(i, oldText.size(), oldText) == 0) {
            out.append(newText);
            i += oldText.size();
        } else {
            std::size_t w = charWidth(text, i);
            out.append(text.substr(i, w));
            i += w;
        }
    }
    return out;
}

std::int32_t textToInteger(std::string_view text) {
    const std::string folded = foldFullWidth(cutAtNul(text));
    std::size_t i = 0;
    while (i < folded.size() && ascii::isCSpace(folded[i]))
        ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
    std::uint32_t value = 0; // unsigned arithmetic wraps modulo 2^32
    for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(folded[i] - '0');
    // Negating in unsigned arithmetic and casting back gives the signed result: "-5" becomes
    // 2^32-5, which casts to -5. "2147483648" wraps to INT32_MIN.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> textToCount(std::string_view text) {
    const std::string folded = foldFullWidth(cutAtNul(text));
    std::size_t i = 0;
    while (i < folded.size() && ascii::isCSpace(folded[i]))
        ++i;
    std::optional<std::int64_t> count;
    for (; i < folded.size(); ++i) {
        const char c = folded[i];
        // A comma is skipped only between a digit already read and a following digit. So "1,234"
        // reads 1234, "1,,2" reads 1, and ",5" reads nothing.
        if (c == ',' && count && i + 1 < folded.size() && folded[i + 1] >= '0' &&
            folded[i + 1] <= '9')
            continue;
        if (c < '0' || c > '9') break;
        const std::int64_t digit = c - '0';
        const std::int64_t value = count.value_or(0);
        // The check comes before multiplying, so value*10+digit never exceeds INT64_MAX; a longer
        // count gives nothing instead of a wrapped number.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        count = value * 10 + digit;
    }
    return count;
}

std::string numberToText(std::int32_t value) {
    return std::to_string(value);
}

std::string numberToText(double value) {
    // Same digits as printf's "%.13g", but never affected by the process locale.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
    // If to_chars reports an error, the result is an empty text.
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

int textLength(std::string_view text) {
    return static_cast<int>(cutAtNul(text).size());
}

std::string joinTexts(std::initializer_list<std::string_view> texts) {
    std::string out;
    // Each part is cut at its own NUL, so a NUL inside one part does not drop the parts after it.
    for (auto t : texts)
        out.append(cutAtNul(t));
    return out;
}

} // namespace lm::text
