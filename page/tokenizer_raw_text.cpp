// The tokenizer's RCDATA, RAWTEXT, script data and PLAINTEXT states: the
// text of <title>, <textarea>, <style>, <script> and the like, where only the
// element's own end tag (and in RCDATA a character reference) is markup, and
// the escapes of script data ("<!--" and "<script" inside a script).
#include "page/tokenizer_states.h"

#include <string>

namespace lm::page {

using detail::isAlnum;
using detail::isAlpha;
using detail::isDigit;
using detail::isHexDigit;
using detail::isSpace;
using detail::lower;
using detail::Replacement;

// True only when the end tag's name read so far equals the last start tag's name. Before any start
// tag lastStartTag_ is empty, so nothing matches.
bool Tokenizer::appropriateEndTag() const {
    return !lastStartTag_.empty() && tag_.name == lastStartTag_;
}

// A letter in an end tag name after RCDATA, RAWTEXT or script data; false
// when the name can no longer be the element's own, and the characters go
// back to the text.
bool Tokenizer::rawEndTagName(char c, std::size_t& i) {
    // The name is lowered for the comparison, while temporary_ keeps the bytes as written in case
    // they must be handed back. Example: after <title>, "</titles" fails at "s" (6 letters against
    // 5), and rawTextAgain gives back "</titles" with the "s" already consumed.
    tag_.name += lower(c);
    temporary_ += c;
    ++i;
    return tag_.name.size() <= lastStartTag_.size();
}

// Hands the characters of an end tag that turned out to be text back.
void Tokenizer::rawTextAgain() {
    // i is not moved here. After a mismatching letter, that letter is already given back;
    // otherwise the byte that stopped the name is read again by the text state in returnState_.
    text_ += "</";
    text_ += temporary_;
    tag_.name.clear();
    state_ = returnState_;
}

// The states of text that holds no tags but its own end tag.
bool Tokenizer::rawTextStates(std::string_view input, std::size_t& i) {
    const char* s = input.data();
    const std::size_t n = input.size();
    while (i < n) {
        const char c = s[i];
        switch (state_) {
        case State::Rcdata:
        case State::Rawtext:
        case State::ScriptData:
        case State::Plaintext: {
            // Character references count only in RCDATA, and "<" counts in all but PLAINTEXT. NUL
            // stops every one of these states and becomes U+FFFD.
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
                // Only RCDATA gets here, so the reference returns to it.
                returnState_ = State::Rcdata;
                state_ = State::CharacterReference;
            } else {
                // The "<" is not yet in text_: RawLessThan writes it, or keeps it back in case of
                // an end tag.
                returnState_ = state_;
                state_ = State::RawLessThan;
            }
            ++i;
            break;
        }
        case State::RawLessThan:
            // "</" may start the element's end tag; temporary_ gathers its letters in case they
            // must be handed back.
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
        // Any byte but a letter after "</" gives "</" back as text, and the byte is read again in
        // the text state.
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
            // Whitespace, "/" or ">" end the name only when it is the element's own; the tag
            // states then take over as for any end tag.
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
        // "<!--" enters at DashDash, so "<!-->" returns to plain script data at once.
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
            // Dashes count up to two, and "-->" after at least two dashes returns to plain script
            // data. "<" goes to RawLessThan, which writes it. Every byte here is consumed below.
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
            // After "<" in escaped script data (start) or "</" in double-escaped script data
            // (end), letters are gathered lowered in temporary_. Whitespace, "/" or ">" after the
            // word "script" enters double escaping (start) or leaves it (end); any other word
            // returns to the state it came from. Any other byte ends the word unconsumed.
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
                // temporary_ stops at 7 letters, enough to tell "scripts" from "script", while
                // every letter still goes to the text.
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
            // These work as in escaped script data, except that "<" is written at once and only
            // "</script" leads back to single escaping.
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
        // A "<" not followed by "/" is just text, and the byte is read again.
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
        default:
            return true; // another group's state
        }
    }
    return true;
}

} // namespace lm::page
