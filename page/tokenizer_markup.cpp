// The tokenizer's markup declarations: comments (read and dropped), bogus
// comments, DOCTYPEs (their first bytes go to the handler) and CDATA
// sections, which exist only in SVG and MathML.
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

// The states after "<!" and "<?"; false to wait for more input.
bool Tokenizer::markupStates(std::string_view input, std::size_t& i, bool atEnd) {
    const char* s = input.data();
    const std::size_t n = input.size();
    while (i < n) {
        const char c = s[i];
        switch (state_) {
        case State::BogusComment: {
            // Nothing of a bogus comment is kept. The bytes up to the next ">" are skipped; if
            // this chunk has none, the rest of it is skipped and the state stays BogusComment, so
            // the next chunk goes on skipping.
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
            // Only the bytes left in this chunk can be looked at, so a keyword split between
            // chunks leaves an answer undecided.
            const std::string_view rest(s + i, n - i);
            const auto startsWith = [&](std::string_view word, bool anyCase) {
                // 1: yes, 0: no, -1: the input ends before it can tell.
                for (std::size_t k = 0; k < word.size(); ++k) {
                    // Running out mid-word counts as a mismatch once atEnd says no more input
                    // comes; otherwise the answer waits. Example: a chunk ending in "<!DOC" gives
                    // -1 for "doctype".
                    if (k == rest.size()) return atEnd ? 0 : -1;
                    // Only the DOCTYPE keyword ignores case, so "<!DocType" matches while
                    // "<![cdata[" does not.
                    if ((anyCase ? lower(rest[k]) : rest[k]) != word[k]) return 0;
                }
                return 1;
            };
            const int comment = startsWith("--", false);
            const int doctype = startsWith("doctype", true);
            const int cdata = startsWith("[CDATA[", false);
            // A word is undecided only when the rest of the chunk is a prefix of it, and then none
            // of the three has matched. i stays just after "<!", so the same bytes are tried
            // again.
            if (comment < 0 || doctype < 0 || cdata < 0) {
                return false;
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
                // i is not advanced, so the bogus comment skips from here to the next ">".
                state_ = State::BogusComment;
            }
            break;
        }
        // "<!-->" and "<!--->" end the comment at once; any other byte is left for the Comment
        // state to read.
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
        // Comments are dropped, so only "<" (a possible nested "<!--") and "-" (a possible end)
        // stop the scan; NUL and all other bytes are skipped in one pass.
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
        // Each further "<" keeps this state, so "<<!--" is still seen.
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
        // The byte after a nested "<!--" is read by CommentEnd without being consumed, so
        // "<!--<!-->" ends the comment at that ">".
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
        // ">" ends the comment, "!" may start "--!>", and a further "-" stays here so "--->" also
        // ends it. These three are consumed below; any other byte goes back to the comment
        // unconsumed.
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
        // "--!>" ends the comment; "--!-" counts as one dash toward a new end.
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
        // The DOCTYPE's bytes after the keyword are gathered across chunks up to ">", but at most
        // MaxDoctype of them; the rest are skipped. Example: with MaxDoctype - 3 bytes kept and 10
        // more before ">", only 3 are added.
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
                // Text read before the DOCTYPE goes to the handler first, so the handler sees both
                // in document order.
                flushText();
                handler_.doctype(doctype_);
                doctype_.clear();
            }
            break;
        }
        // CDATA content is character data: it joins text_ as it stands, each NUL becomes U+FFFD,
        // and only "]" may begin the end.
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
        // A lone "]" is text after all, and the current byte is read again in the section.
        case State::CdataSectionBracket:
            if (c == ']') {
                state_ = State::CdataSectionEnd;
                ++i;
            } else {
                text_ += ']';
                state_ = State::CdataSection;
            }
            break;
        // In "]]]>" each extra "]" is one text "]" and the last two still close the section. Any
        // byte but ">" gives "]]" back as text and is read again.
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
        // The state moved to another group; i is left at the byte that state must read next.
        default:
            return true; // another group's state
        }
    }
    return true;
}

} // namespace lm::page
