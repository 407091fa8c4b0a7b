// The tokenizer's data state and its character references, named (the
// standard's table, longest match) and numeric (with the replacements of
// C1 controls), in text and in attribute values.
#include "page/named_references.h"
#include "page/tokenizer_states.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lm::page {

using detail::isAlnum;
using detail::isAlpha;
using detail::isDigit;
using detail::isHexDigit;
using detail::isSpace;
using detail::lower;
using detail::Replacement;

namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// What a numeric reference to a C1 control stands for: the windows-1252
// character a page meant by it.
std::uint32_t numericReplacement(std::uint32_t c) {
    static constexpr std::uint32_t c1[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    if (c >= 0x80 && c <= 0x9F) return c1[c - 0x80];
    return c;
}

} // namespace

// The data state and the character reference states; false to wait for
// more input.
bool Tokenizer::dataStates(std::string_view input, std::size_t& i, bool atEnd) {
    const char* s = input.data();
    const std::size_t n = input.size();
    while (i < n) {
        const char c = s[i];
        switch (state_) {
        case State::Data: {
            i = dataText(s, i, n);
            if (i == n) break;
            if (s[i] == '<') {
                state_ = State::TagOpen;
                ++i;
                return true; // on in the tag states
            } else if (s[i] == '&') {
                returnState_ = State::Data;
                state_ = State::CharacterReference;
            } // a NUL in text is dropped, as the tree builder does
            ++i;
            break;
        }
        case State::CharacterReference:
            if (isAlnum(c)) {
                if (!namedReference(i, atEnd)) {
                    return false;
                }
            } else if (c == '#') {
                referenceText_ = "&#";
                reference_ = 0;
                state_ = State::NumericCharacterReference;
                ++i;
            } else {
                appendToReturn("&");
                state_ = returnState_;
            }
            break;
        case State::NumericCharacterReference:
            if (c == 'x' || c == 'X') {
                referenceText_ += c;
                state_ = State::HexadecimalCharacterReferenceStart;
                ++i;
            } else {
                state_ = State::DecimalCharacterReferenceStart;
            }
            break;
        case State::HexadecimalCharacterReferenceStart:
        case State::DecimalCharacterReferenceStart: {
            const bool hex = state_ == State::HexadecimalCharacterReferenceStart;
            if (hex ? isHexDigit(c) : isDigit(c)) {
                state_ =
                    hex ? State::HexadecimalCharacterReference : State::DecimalCharacterReference;
            } else {
                appendToReturn(referenceText_);
                state_ = returnState_;
            }
            break;
        }
        case State::HexadecimalCharacterReference:
        case State::DecimalCharacterReference: {
            const bool hex = state_ == State::HexadecimalCharacterReference;
            if (hex ? isHexDigit(c) : isDigit(c)) {
                const std::uint32_t digit = isDigit(c)
                                                ? static_cast<std::uint32_t>(c - '0')
                                                : static_cast<std::uint32_t>(lower(c) - 'a' + 10);
                // Past the last code point the value stays out of range.
                if (reference_ <= 0x10FFFF) reference_ = reference_ * (hex ? 16 : 10) + digit;
                ++i;
            } else {
                if (c == ';') ++i;
                finishNumericReference();
            }
            break;
        }
        default:
            return true; // another group's state
        }
    }
    return true;
}

void Tokenizer::appendToReturn(std::string_view text) {
    if (returnState_ == State::Data || returnState_ == State::Rcdata)
        text_.append(text);
    else
        attribute_.value.append(text);
}

// After "&" followed by a letter or digit: the longest name of the table
// that the input starts with. Waits (false) while the input ends before the
// candidates do.
bool Tokenizer::namedReference(std::size_t& i, bool atEnd) {
    const NamedReference* first = NamedReferences;
    const NamedReference* last = NamedReferences + NamedReferenceCount;
    const std::string_view input(buffer_.data() + i, buffer_.size() - i);
    const NamedReference* match = nullptr;
    std::size_t length = 0;
    for (std::size_t k = 0;; ++k) {
        if (k == input.size()) {
            if (!atEnd) return false;
            break;
        }
        const char c = input[k];
        // Names sharing the first k characters are contiguous; those whose
        // next character is c are a contiguous part of them.
        first = std::partition_point(first, last, [&](const NamedReference& r) {
            return std::strlen(r.name) <= k ||
                   static_cast<unsigned char>(r.name[k]) < static_cast<unsigned char>(c);
        });
        last = std::partition_point(first, last, [&](const NamedReference& r) {
            return static_cast<unsigned char>(r.name[k]) <= static_cast<unsigned char>(c);
        });
        if (first == last) break;
        if (std::strlen(first->name) == k + 1) {
            match = first;
            length = k + 1;
        }
    }
    if (match == nullptr) {
        // No reference: the "&" stays, and what follows is read as it is.
        appendToReturn("&");
        state_ = returnState_;
        return true;
    }
    const bool inAttribute = returnState_ != State::Data && returnState_ != State::Rcdata;
    if (inAttribute && input[length - 1] != ';') {
        if (length == input.size() && !atEnd) return false;
        // For the sake of old query strings ("?a=1&copy=2"), a legacy name
        // without ";" inside an attribute stays as written.
        if (length < input.size() && (input[length] == '=' || isAlnum(input[length]))) {
            appendToReturn("&");
            appendToReturn(input.substr(0, length));
            i += length;
            state_ = returnState_;
            return true;
        }
    }
    appendToReturn(match->text);
    i += length;
    state_ = returnState_;
    return true;
}

void Tokenizer::finishNumericReference() {
    std::string text;
    appendUtf8(text, numericReplacement(reference_));
    appendToReturn(text);
    state_ = returnState_;
}

} // namespace lm::page
