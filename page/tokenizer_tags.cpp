// The tokenizer's tag and attribute states: a start or end tag's name, its
// attributes (the first of each name kept, at most MaxAttributes), and the
// tag handed to the handler, which says how the text after it is read.
#include "page/tokenizer_states.h"

#include <cstdint>
#include <string>

namespace lm::page {

using detail::AttributeSlots;
using detail::isAlnum;
using detail::isAlpha;
using detail::isDigit;
using detail::isHexDigit;
using detail::isSpace;
using detail::lower;
using detail::Replacement;

namespace {

// Hashes a name byte by byte, xor then multiply, in 32-bit unsigned arithmetic that wraps. Only
// its remainder by AttributeSlots is used, to pick where probing starts.
std::uint32_t nameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

} // namespace

// The states from "<" to the end of a tag.
bool Tokenizer::tagStates(std::string_view input, std::size_t& i) {
    const char* s = input.data();
    const std::size_t n = input.size();
    while (i < n) {
        const char c = s[i];
        switch (state_) {
        case State::Data:
            // Between two tags: the text up to the next "<" is read here, so
            // that a run of tags and text stays in this loop; a character
            // reference or a NUL goes back to the data state's own loop.
            i = dataText(s, i, n);
            // At the input's end, or at "&" or NUL, state_ is still Data, and the data state's
            // loop goes on from i.
            if (i == n || s[i] != '<') return true;
            state_ = State::TagOpen;
            ++i;
            break;
        case State::TagOpen:
            // "!" and "?" hand over to the markup states. "?" is not consumed, so the bogus
            // comment skips from it to ">".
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
                // Any other byte makes "<" plain text, and the byte is read again as data.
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
        // A name may span chunks, so only the bytes added from this chunk are lowered. The stop
        // byte is consumed below; a NUL becomes U+FFFD in the name and the name goes on.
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
                // Whitespace, "/" and ">" stay unconsumed for AfterAttributeName.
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
                // Another name without "=" starts a new attribute; startAttribute commits the one
                // before it with an empty value.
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
            // Quotes, "=" and "<" are ordinary bytes of an unquoted value.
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
                // With no space between attributes, as in a="1"b="2", the byte is read again as
                // the start of the next attribute.
                state_ = State::BeforeAttributeName;
            }
            break;
        case State::SelfClosingStartTag:
            if (c == '>') {
                tag_.selfClosing = true;
                ++i;
                emitTag();
            } else {
                // A "/" not followed by ">" is ignored, and the byte is read again.
                state_ = State::BeforeAttributeName;
            }
            break;
        default:
            return true; // another group's state
        }
    }
    return true;
}

void Tokenizer::startAttribute() {
    // The attribute before is committed first, so each attribute is committed once: when the next
    // one starts or when the tag is emitted.
    commitAttribute();
    attributeOpen_ = true;
    attribute_.name.clear();
    attribute_.value.clear();
}

// Keeps the attribute just read unless the tag has one of its name already
// (the first wins) or holds as many as it may.
void Tokenizer::commitAttribute() {
    // attributeOpen_ keeps a commit from taking the same attribute twice. Attributes past
    // MaxAttributes are still read but dropped.
    if (!attributeOpen_) return;
    attributeOpen_ = false;
    if (tag_.attributes.size() >= MaxAttributes) return;
    // Linear probing in a table of twice MaxAttributes slots. A slot holds an index plus one, so 0
    // means empty, and at most MaxAttributes slots fill, so the loop always meets an empty slot.
    // Example: two names hashing to slot 5 go to slots 5 and 6.
    std::uint32_t slot = nameHash(attribute_.name) % AttributeSlots;
    while (attributeSlots_[slot] != 0) {
        if (tag_.attributes[attributeSlots_[slot] - 1].name == attribute_.name) return;
        slot = (slot + 1) % AttributeSlots;
    }
    tag_.attributes.push_back(std::move(attribute_));
    // The moved-from attribute is reset, so the next one starts from known empty strings.
    attribute_ = Attribute{};
    attributeSlots_[slot] = static_cast<std::uint32_t>(tag_.attributes.size());
    // Recording the filled slots lets emitTag clear only those, not the whole table.
    usedSlots_.push_back(slot);
}

void Tokenizer::emitTag() {
    // The last attribute is committed. Then the text before the tag is flushed, so the handler
    // gets text and tags in order.
    commitAttribute();
    flushText();
    // Emptying the used slots readies the duplicate table for the next tag.
    for (const std::uint32_t slot : usedSlots_)
        attributeSlots_[slot] = 0;
    usedSlots_.clear();
    // The state is Data unless the start tag's content model says otherwise.
    state_ = State::Data;
    if (endTag_) {
        // An end tag's attributes are read, but only its name is passed on.
        handler_.endTag(tag_.name);
    } else {
        // The name is remembered before the handler call, for appropriateEndTag in the text states
        // that follow.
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

} // namespace lm::page
