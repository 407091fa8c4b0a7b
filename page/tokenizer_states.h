// The inside of the tokenizer, shared by the files that hold its states
// (tokenizer.cpp runs them; tokenizer_data, tokenizer_raw_text,
// tokenizer_tags and tokenizer_markup hold one group each).
#pragma once

#include "page/tokenizer.h"
#include "text/ascii.h"

#include <string_view>

namespace lm::page {

// The states of the HTML standard's tokenizer, by its names, in four groups
// as the standard's chapter orders them; each group's states are contiguous,
// which Tokenizer::run relies on. The DOCTYPE states are one: every
// one of them ends the token at ">", and nothing of a DOCTYPE matters to the
// reading. The character reference states work with a bounded look-ahead
// (named ones) or a value kept between chunks (numeric ones).
enum class Tokenizer::State : std::uint8_t {
    // Data and character references (tokenizer_data.cpp).
    Data,
    CharacterReference,
    NumericCharacterReference,
    HexadecimalCharacterReferenceStart,
    DecimalCharacterReferenceStart,
    HexadecimalCharacterReference,
    DecimalCharacterReference,
    // RCDATA, RAWTEXT, script data and PLAINTEXT (tokenizer_raw_text.cpp).
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    RawLessThan,   // RCDATA, RAWTEXT, script data and escaped script data: after "<"
    RawEndTagOpen, // after "</"
    RawEndTagName, // after "</" and letters
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscapeEnd,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThan,
    // Tags and attributes (tokenizer_tags.cpp).
    TagOpen,
    EndTagOpen,
    TagName,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    // Comments, DOCTYPEs and CDATA sections (tokenizer_markup.cpp).
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd,
};

namespace detail {

inline constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
// The open-addressing table of a tag's attribute names, for duplicates.
inline constexpr std::size_t AttributeSlots = 2 * Tokenizer::MaxAttributes;

using text::ascii::isAlnum;
using text::ascii::isAlpha;
using text::ascii::isDigit;
using text::ascii::isHexDigit;
// Also CR, which never reaches the states: the input's line breaks are
// normalised first.
using text::ascii::isSpace;
using text::ascii::lower;

} // namespace detail

// The data state's text from `i` on, up to the next "<", "&" or NUL or the
// input's end `n`: kept for the handler; gives where it stopped. The tag
// states run it too, to go from one tag to the next without leaving their
// loop.
inline std::size_t Tokenizer::dataText(const char* s, std::size_t i, std::size_t n) {
    std::size_t j = i;
    while (j < n && s[j] != '<' && s[j] != '&' && s[j] != '\0')
        ++j;
    text_.append(s + i, j - i);
    return j;
}

// Hands the text read so far to the handler: before each tag, and at the
// end of each chunk.
inline void Tokenizer::flushText() {
    if (text_.empty()) return;
    handler_.text(text_);
    text_.clear();
}

// A new start or end tag, its name to come.
inline void Tokenizer::newTag(bool end) {
    endTag_ = end;
    tag_.name.clear();
    tag_.attributes.clear();
    tag_.selfClosing = false;
    attributeOpen_ = false;
}

} // namespace lm::page
