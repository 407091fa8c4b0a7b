#include "page/tokenizer.h"

#include "page/tokenizer_states.h"

#include <cstring>

namespace lm::page {

const std::string* Tag::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

Tokenizer::Tokenizer(TokenHandler& handler)
    : handler_(handler), state_(State::Data), returnState_(State::Data),
      attributeSlots_(detail::AttributeSlots, 0) {}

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

// Runs the states over the unread input, one group at a time: each group
// goes on while the state stays in it. Stops at the input's end, or where a
// state waits for more input (a named reference or "<!" cut by the chunk's
// end) unless the input ends there.
void Tokenizer::run(bool atEnd) {
    const std::string_view input = buffer_;
    std::size_t i = pos_;
    while (i < input.size()) {
        bool goOn = true;
        if (state_ <= State::DecimalCharacterReference)
            goOn = dataStates(input, i, atEnd);
        else if (state_ <= State::ScriptDataDoubleEscapedLessThan)
            goOn = rawTextStates(input, i);
        else if (state_ <= State::SelfClosingStartTag)
            goOn = tagStates(input, i);
        else
            goOn = markupStates(input, i, atEnd);
        if (!goOn) break;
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
