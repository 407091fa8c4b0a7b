#include "page/tokenizer.h"

#include "page/named_references.h"
#include "text/ascii.h"

#include <algorithm>
#include <cstring>

namespace lm::page {

// The states of the HTML standard's tokenizer, by its names. The DOCTYPE
// states are one: every one of them ends the token at ">", and nothing of a
// DOCTYPE matters to the reading. The character reference states work with
// a bounded look-ahead (named ones) or a value kept between chunks (numeric
// ones).
enum class Tokenizer::State : std::uint8_t {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    RawLessThan,   // RCDATA, RAWTEXT, script data and escaped script data: after "<"
    RawEndTagOpen, // after "</"
    RawEndTagName, // after "</" and letters
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThan,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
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
    CharacterReference,
    NumericCharacterReference,
    HexadecimalCharacterReferenceStart,
    DecimalCharacterReferenceStart,
    HexadecimalCharacterReference,
    DecimalCharacterReference,
};

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::size_t AttributeSlots = 2 * Tokenizer::MaxAttributes;

using text::ascii::isAlnum;
using text::ascii::isAlpha;
using text::ascii::isDigit;
using text::ascii::isHexDigit;
// Also CR, which never reaches the states: the input's line breaks are
// normalised first.
using text::ascii::isSpace;
using text::ascii::lower;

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

std::uint32_t nameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

} // namespace

const std::string* Tag::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

Tokenizer::Tokenizer(TokenHandler& handler)
    : handler_(handler), state_(State::Data), returnState_(State::Data),
      attributeSlots_(AttributeSlots, 0) {}

void Tokenizer::feed(std::string_view chunk) {
    buffer_.erase(0, pos_);
    pos_ = 0;
    // Line breaks normalised as the standard's input stream does: CR LF and
    // CR alone become LF, also across chunks.
    if (!lastWasCr_ && std::memchr(chunk.data(), '\r', chunk.size()) == nullptr) {
        buffer_.append(chunk);
    } else {
        buffer_.reserve(buffer_.size() + chunk.size());
        for (const char c : chunk) {
            if (c == '\n' && lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            lastWasCr_ = c == '\r';
            buffer_ += lastWasCr_ ? '\n' : c;
        }
    }
    run(false);
    flushText();
}

void Tokenizer::finish() {
    run(true);
    endOfInput();
    flushText();
    buffer_.clear();
    pos_ = 0;
}

void Tokenizer::flushText() {
    if (text_.empty()) return;
    handler_.text(text_);
    text_.clear();
}

void Tokenizer::appendToReturn(std::string_view text) {
    if (returnState_ == State::Data || returnState_ == State::Rcdata)
        text_.append(text);
    else
        attribute_.value.append(text);
}

void Tokenizer::startAttribute() {
    commitAttribute();
    attributeOpen_ = true;
    attribute_.name.clear();
    attribute_.value.clear();
}

// Keeps the attribute just read unless the tag has one of its name already
// (the first wins) or holds as many as it may.
void Tokenizer::commitAttribute() {
    if (!attributeOpen_) return;
    attributeOpen_ = false;
    if (tag_.attributes.size() >= MaxAttributes) return;
    std::uint32_t slot = nameHash(attribute_.name) % AttributeSlots;
    while (attributeSlots_[slot] != 0) {
        if (tag_.attributes[attributeSlots_[slot] - 1].name == attribute_.name) return;
        slot = (slot + 1) % AttributeSlots;
    }
    tag_.attributes.push_back(std::move(attribute_));
    attribute_ = Attribute{};
    attributeSlots_[slot] = static_cast<std::uint32_t>(tag_.attributes.size());
    usedSlots_.push_back(slot);
}

bool Tokenizer::appropriateEndTag() const {
    return !lastStartTag_.empty() && tag_.name == lastStartTag_;
}

void Tokenizer::emitTag() {
    commitAttribute();
    flushText();
    for (const std::uint32_t slot : usedSlots_)
        attributeSlots_[slot] = 0;
    usedSlots_.clear();
    state_ = State::Data;
    if (endTag_) {
        handler_.endTag(tag_.name);
    } else {
        lastStartTag_ = tag_.name;
        switch (handler_.startTag(tag_)) {
        case ContentModel::Data:
            break;
        case ContentModel::Rcdata:
            state_ = State::Rcdata;
            break;
        case ContentModel::Rawtext:
            state_ = State::Rawtext;
            break;
        case ContentModel::ScriptData:
            state_ = State::ScriptData;
            break;
        case ContentModel::Plaintext:
            state_ = State::Plaintext;
            break;
        }
    }
    tag_.name.clear();
    tag_.attributes.clear();
    tag_.selfClosing = false;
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

// A letter in an end tag name after RCDATA, RAWTEXT or script data; false
// when the name can no longer be the element's own, and the characters go
// back to the text.
bool Tokenizer::rawEndTagName(char c, std::size_t& i) {
    tag_.name += lower(c);
    temporary_ += c;
    ++i;
    return tag_.name.size() <= lastStartTag_.size();
}

void Tokenizer::run(bool atEnd) {
    const char* s = buffer_.data();
    const std::size_t n = buffer_.size();
    std::size_t i = pos_;
    // Hands the characters of an end tag that turned out to be text back.
    const auto rawTextAgain = [&] {
        text_ += "</";
        text_ += temporary_;
        tag_.name.clear();
        state_ = returnState_;
    };
    const auto newTag = [&](bool end) {
        endTag_ = end;
        tag_.name.clear();
        tag_.attributes.clear();
        tag_.selfClosing = false;
        attributeOpen_ = false;
    };
    while (i < n) {
        const char c = s[i];
        switch (state_) {
        case State::Data: {
            std::size_t j = i;
            while (j < n && s[j] != '<' && s[j] != '&' && s[j] != '\0')
                ++j;
            text_.append(s + i, j - i);
            i = j;
            if (i == n) break;
            if (s[i] == '<') {
                state_ = State::TagOpen;
            } else if (s[i] == '&') {
                returnState_ = State::Data;
                state_ = State::CharacterReference;
            } // a NUL in text is dropped, as the tree builder does
            ++i;
            break;
        }
        case State::Rcdata:
        case State::Rawtext:
        case State::ScriptData:
        case State::Plaintext: {
            const bool references = state_ == State::Rcdata;
            const bool tags = state_ != State::Plaintext;
            std::size_t j = i;
            while (j < n && !(tags && s[j] == '<') && !(references && s[j] == '&') && s[j] != '\0')
                ++j;
            text_.append(s + i, j - i);
            i = j;
            if (i == n) break;
            if (s[i] == '\0') {
                text_ += Replacement;
            } else if (s[i] == '&') {
                returnState_ = State::Rcdata;
                state_ = State::CharacterReference;
            } else {
                returnState_ = state_;
                state_ = State::RawLessThan;
            }
            ++i;
            break;
        }
        case State::TagOpen:
            if (c == '!') {
                state_ = State::MarkupDeclarationOpen;
                ++i;
            } else if (c == '/') {
                state_ = State::EndTagOpen;
                ++i;
            } else if (isAlpha(c)) {
                newTag(false);
                state_ = State::TagName;
            } else if (c == '?') {
                state_ = State::BogusComment;
            } else {
                text_ += '<';
                state_ = State::Data;
            }
            break;
        case State::EndTagOpen:
            if (isAlpha(c)) {
                newTag(true);
                state_ = State::TagName;
            } else if (c == '>') {
                state_ = State::Data;
                ++i;
            } else {
                state_ = State::BogusComment;
            }
            break;
        case State::TagName: {
            std::size_t j = i;
            while (j < n && !isSpace(s[j]) && s[j] != '/' && s[j] != '>' && s[j] != '\0')
                ++j;
            const std::size_t from = tag_.name.size();
            tag_.name.append(s + i, j - i);
            for (std::size_t k = from; k < tag_.name.size(); ++k)
                tag_.name[k] = lower(tag_.name[k]);
            i = j;
            if (i == n) break;
            if (isSpace(s[i]))
                state_ = State::BeforeAttributeName;
            else if (s[i] == '/')
                state_ = State::SelfClosingStartTag;
            else if (s[i] == '>')
                emitTag();
            else
                tag_.name += Replacement;
            ++i;
            break;
        }
        case State::RawLessThan:
            if (c == '/') {
                temporary_.clear();
                state_ = State::RawEndTagOpen;
                ++i;
            } else if (c == '!' && returnState_ == State::ScriptData) {
                text_ += "<!";
                state_ = State::ScriptDataEscapeStart;
                ++i;
            } else if (isAlpha(c) && returnState_ == State::ScriptDataEscaped) {
                temporary_.clear();
                text_ += '<';
                state_ = State::ScriptDataDoubleEscapeStart;
            } else {
                text_ += '<';
                state_ = returnState_;
            }
            break;
        case State::RawEndTagOpen:
            if (isAlpha(c)) {
                newTag(true);
                state_ = State::RawEndTagName;
            } else {
                text_ += "</";
                state_ = returnState_;
            }
            break;
        case State::RawEndTagName:
            if (isSpace(c) && appropriateEndTag()) {
                state_ = State::BeforeAttributeName;
                ++i;
            } else if (c == '/' && appropriateEndTag()) {
                state_ = State::SelfClosingStartTag;
                ++i;
            } else if (c == '>' && appropriateEndTag()) {
                ++i;
                emitTag();
            } else if (isAlpha(c)) {
                if (!rawEndTagName(c, i)) rawTextAgain();
            } else {
                rawTextAgain();
            }
            break;
        case State::ScriptDataEscapeStart:
            if (c == '-') {
                text_ += '-';
                state_ = State::ScriptDataEscapeStartDash;
                ++i;
            } else {
                state_ = State::ScriptData;
            }
            break;
        case State::ScriptDataEscapeStartDash:
            if (c == '-') {
                text_ += '-';
                state_ = State::ScriptDataEscapedDashDash;
                ++i;
            } else {
                state_ = State::ScriptData;
            }
            break;
        case State::ScriptDataEscaped:
        case State::ScriptDataEscapedDash:
        case State::ScriptDataEscapedDashDash:
            if (c == '-') {
                text_ += '-';
                if (state_ != State::ScriptDataEscapedDashDash)
                    state_ = state_ == State::ScriptDataEscaped ? State::ScriptDataEscapedDash
                                                                : State::ScriptDataEscapedDashDash;
            } else if (c == '<') {
                returnState_ = State::ScriptDataEscaped;
                state_ = State::RawLessThan;
            } else if (c == '>' && state_ == State::ScriptDataEscapedDashDash) {
                text_ += '>';
                state_ = State::ScriptData;
            } else {
                if (c == '\0')
                    text_ += Replacement;
                else
                    text_ += c;
                state_ = State::ScriptDataEscaped;
            }
            ++i;
            break;
        case State::ScriptDataDoubleEscapeStart:
        case State::ScriptDataDoubleEscapeEnd: {
            const bool start = state_ == State::ScriptDataDoubleEscapeStart;
            if (isSpace(c) || c == '/' || c == '>') {
                if (temporary_ == "script")
                    state_ = start ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped;
                else
                    state_ = start ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
                text_ += c;
                ++i;
            } else if (isAlpha(c)) {
                // Only "script" matters: a longer word is kept short.
                if (temporary_.size() <= 6) temporary_ += lower(c);
                text_ += c;
                ++i;
            } else {
                state_ = start ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
            }
            break;
        }
        case State::ScriptDataDoubleEscaped:
        case State::ScriptDataDoubleEscapedDash:
        case State::ScriptDataDoubleEscapedDashDash:
            if (c == '-') {
                text_ += '-';
                if (state_ != State::ScriptDataDoubleEscapedDashDash)
                    state_ = state_ == State::ScriptDataDoubleEscaped
                                 ? State::ScriptDataDoubleEscapedDash
                                 : State::ScriptDataDoubleEscapedDashDash;
            } else if (c == '<') {
                text_ += '<';
                state_ = State::ScriptDataDoubleEscapedLessThan;
            } else if (c == '>' && state_ == State::ScriptDataDoubleEscapedDashDash) {
                text_ += '>';
                state_ = State::ScriptData;
            } else {
                if (c == '\0')
                    text_ += Replacement;
                else
                    text_ += c;
                state_ = State::ScriptDataDoubleEscaped;
            }
            ++i;
            break;
        case State::ScriptDataDoubleEscapedLessThan:
            if (c == '/') {
                temporary_.clear();
                text_ += '/';
                state_ = State::ScriptDataDoubleEscapeEnd;
                ++i;
            } else {
                state_ = State::ScriptDataDoubleEscaped;
            }
            break;
        case State::BeforeAttributeName:
            if (isSpace(c)) {
                ++i;
            } else if (c == '/' || c == '>') {
                state_ = State::AfterAttributeName;
            } else if (c == '=') {
                startAttribute();
                attribute_.name += '=';
                state_ = State::AttributeName;
                ++i;
            } else {
                startAttribute();
                state_ = State::AttributeName;
            }
            break;
        case State::AttributeName: {
            std::size_t j = i;
            while (j < n && !isSpace(s[j]) && s[j] != '/' && s[j] != '>' && s[j] != '=' &&
                   s[j] != '\0')
                attribute_.name += lower(s[j++]);
            i = j;
            if (i == n) break;
            if (s[i] == '=') {
                state_ = State::BeforeAttributeValue;
                ++i;
            } else if (s[i] == '\0') {
                attribute_.name += Replacement;
                ++i;
            } else {
                state_ = State::AfterAttributeName;
            }
            break;
        }
        case State::AfterAttributeName:
            if (isSpace(c)) {
                ++i;
            } else if (c == '/') {
                state_ = State::SelfClosingStartTag;
                ++i;
            } else if (c == '=') {
                state_ = State::BeforeAttributeValue;
                ++i;
            } else if (c == '>') {
                ++i;
                emitTag();
            } else {
                startAttribute();
                state_ = State::AttributeName;
            }
            break;
        case State::BeforeAttributeValue:
            if (isSpace(c)) {
                ++i;
            } else if (c == '"') {
                state_ = State::AttributeValueDoubleQuoted;
                ++i;
            } else if (c == '\'') {
                state_ = State::AttributeValueSingleQuoted;
                ++i;
            } else if (c == '>') {
                ++i;
                emitTag();
            } else {
                state_ = State::AttributeValueUnquoted;
            }
            break;
        case State::AttributeValueDoubleQuoted:
        case State::AttributeValueSingleQuoted: {
            const char quote = state_ == State::AttributeValueDoubleQuoted ? '"' : '\'';
            std::size_t j = i;
            while (j < n && s[j] != quote && s[j] != '&' && s[j] != '\0')
                ++j;
            attribute_.value.append(s + i, j - i);
            i = j;
            if (i == n) break;
            if (s[i] == quote) {
                state_ = State::AfterAttributeValueQuoted;
            } else if (s[i] == '&') {
                returnState_ = state_;
                state_ = State::CharacterReference;
            } else {
                attribute_.value += Replacement;
            }
            ++i;
            break;
        }
        case State::AttributeValueUnquoted: {
            std::size_t j = i;
            while (j < n && !isSpace(s[j]) && s[j] != '&' && s[j] != '>' && s[j] != '\0')
                ++j;
            attribute_.value.append(s + i, j - i);
            i = j;
            if (i == n) break;
            if (isSpace(s[i])) {
                state_ = State::BeforeAttributeName;
                ++i;
            } else if (s[i] == '&') {
                returnState_ = state_;
                state_ = State::CharacterReference;
                ++i;
            } else if (s[i] == '>') {
                ++i;
                emitTag();
            } else {
                attribute_.value += Replacement;
                ++i;
            }
            break;
        }
        case State::AfterAttributeValueQuoted:
            if (isSpace(c)) {
                state_ = State::BeforeAttributeName;
                ++i;
            } else if (c == '/') {
                state_ = State::SelfClosingStartTag;
                ++i;
            } else if (c == '>') {
                ++i;
                emitTag();
            } else {
                state_ = State::BeforeAttributeName;
            }
            break;
        case State::SelfClosingStartTag:
            if (c == '>') {
                tag_.selfClosing = true;
                ++i;
                emitTag();
            } else {
                state_ = State::BeforeAttributeName;
            }
            break;
        case State::BogusComment: {
            const void* end = std::memchr(s + i, '>', n - i);
            if (end == nullptr) {
                i = n;
            } else {
                i = static_cast<std::size_t>(static_cast<const char*>(end) - s) + 1;
                state_ = State::Data;
            }
            break;
        }
        case State::MarkupDeclarationOpen: {
            const std::string_view rest(s + i, n - i);
            const auto startsWith = [&](std::string_view word, bool anyCase) {
                // 1: yes, 0: no, -1: the input ends before it can tell.
                for (std::size_t k = 0; k < word.size(); ++k) {
                    if (k == rest.size()) return atEnd ? 0 : -1;
                    if ((anyCase ? lower(rest[k]) : rest[k]) != word[k]) return 0;
                }
                return 1;
            };
            const int comment = startsWith("--", false);
            const int doctype = startsWith("doctype", true);
            const int cdata = startsWith("[CDATA[", false);
            if (comment < 0 || doctype < 0 || cdata < 0) {
                pos_ = i;
                return;
            }
            if (comment == 1) {
                state_ = State::CommentStart;
                i += 2;
            } else if (doctype == 1) {
                state_ = State::Doctype;
                doctype_.clear();
                i += 7;
            } else if (cdata == 1 && handler_.inForeignContent()) {
                state_ = State::CdataSection;
                i += 7;
            } else {
                state_ = State::BogusComment;
            }
            break;
        }
        case State::CommentStart:
            if (c == '-') {
                state_ = State::CommentStartDash;
                ++i;
            } else if (c == '>') {
                state_ = State::Data;
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::CommentStartDash:
            if (c == '-') {
                state_ = State::CommentEnd;
                ++i;
            } else if (c == '>') {
                state_ = State::Data;
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::Comment: {
            std::size_t j = i;
            while (j < n && s[j] != '<' && s[j] != '-')
                ++j;
            i = j;
            if (i == n) break;
            state_ = s[i] == '<' ? State::CommentLessThan : State::CommentEndDash;
            ++i;
            break;
        }
        case State::CommentLessThan:
            if (c == '!') {
                state_ = State::CommentLessThanBang;
                ++i;
            } else if (c == '<') {
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::CommentLessThanBang:
            if (c == '-') {
                state_ = State::CommentLessThanBangDash;
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::CommentLessThanBangDash:
            if (c == '-') {
                state_ = State::CommentLessThanBangDashDash;
                ++i;
            } else {
                state_ = State::CommentEndDash;
            }
            break;
        case State::CommentLessThanBangDashDash:
            state_ = State::CommentEnd;
            break;
        case State::CommentEndDash:
            if (c == '-') {
                state_ = State::CommentEnd;
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::CommentEnd:
            if (c == '>') {
                state_ = State::Data;
            } else if (c == '!') {
                state_ = State::CommentEndBang;
            } else if (c != '-') {
                state_ = State::Comment;
                break;
            }
            ++i;
            break;
        case State::CommentEndBang:
            if (c == '-') {
                state_ = State::CommentEndDash;
                ++i;
            } else if (c == '>') {
                state_ = State::Data;
                ++i;
            } else {
                state_ = State::Comment;
            }
            break;
        case State::Doctype: {
            const void* end = std::memchr(s + i, '>', n - i);
            const std::size_t j =
                end == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(end) - s);
            if (doctype_.size() < MaxDoctype)
                doctype_.append(s + i, std::min(j - i, MaxDoctype - doctype_.size()));
            i = j;
            if (end != nullptr) {
                ++i;
                state_ = State::Data;
                flushText();
                handler_.doctype(doctype_);
                doctype_.clear();
            }
            break;
        }
        case State::CdataSection: {
            std::size_t j = i;
            while (j < n && s[j] != ']' && s[j] != '\0')
                ++j;
            text_.append(s + i, j - i);
            i = j;
            if (i == n) break;
            if (s[i] == ']')
                state_ = State::CdataSectionBracket;
            else
                text_ += Replacement;
            ++i;
            break;
        }
        case State::CdataSectionBracket:
            if (c == ']') {
                state_ = State::CdataSectionEnd;
                ++i;
            } else {
                text_ += ']';
                state_ = State::CdataSection;
            }
            break;
        case State::CdataSectionEnd:
            if (c == ']') {
                text_ += ']';
                ++i;
            } else if (c == '>') {
                state_ = State::Data;
                ++i;
            } else {
                text_ += "]]";
                state_ = State::CdataSection;
            }
            break;
        case State::CharacterReference:
            if (isAlnum(c)) {
                if (!namedReference(i, atEnd)) {
                    pos_ = i;
                    return;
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
        }
    }
    pos_ = i;
}

// What the states hold when the input ends: characters still owed to the
// text are handed over; a tag, comment or DOCTYPE not closed is dropped.
void Tokenizer::endOfInput() {
    switch (state_) {
    case State::TagOpen:
        text_ += '<';
        break;
    case State::EndTagOpen:
        text_ += "</";
        break;
    case State::RawLessThan:
        text_ += '<';
        break;
    case State::RawEndTagOpen:
        text_ += "</";
        break;
    case State::RawEndTagName:
        text_ += "</";
        text_ += temporary_;
        break;
    case State::CdataSectionBracket:
        text_ += ']';
        break;
    case State::CdataSectionEnd:
        text_ += "]]";
        break;
    case State::CharacterReference:
        appendToReturn("&");
        break;
    case State::NumericCharacterReference:
    case State::HexadecimalCharacterReferenceStart:
    case State::DecimalCharacterReferenceStart:
        appendToReturn(referenceText_);
        break;
    case State::HexadecimalCharacterReference:
    case State::DecimalCharacterReference:
        finishNumericReference();
        break;
    default:
        break;
    }
    state_ = State::Data;
}

} // namespace lm::page
