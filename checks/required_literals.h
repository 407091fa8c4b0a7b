// The literal pieces a regular expression forces into every match, used to
// skip the parts of a page where no match can start.
//
// Boost's backtracking search is slow on a long page where a pattern like
// "<a(.*?)href=(.*?)http://target..." has no match: every "<a" starts an
// attempt that scans the rest of the page, often until Boost's effort bound
// ends the search. Every match must contain the pattern's literal pieces in
// order, so a start after the latest place where they still fit in order can
// never match, and neither can a start where the pattern's leading literal
// does not stand. The search then runs Boost only at the starts that remain.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::checks {

// One required piece: bytes of fixed length, some of which match any byte
// (a "." of the pattern).
class RequiredPiece {
  public:
    RequiredPiece(std::string bytes, std::vector<bool> anyByte);

    std::size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }
    const std::vector<bool>& anyByte() const { return anyByte_; }

    bool standsAt(std::string_view text, std::size_t at) const;
    // Earliest start >= from, or npos.
    std::size_t findForward(std::string_view text, std::size_t from) const;
    // Latest start >= from whose piece ends at or before `end`, or npos.
    std::size_t findBackward(std::string_view text, std::size_t from, std::size_t end) const;

  private:
#if defined(__SSE2__)
    unsigned candidates(const char* at) const;
#endif

    std::string bytes_;
    std::vector<bool> anyByte_;
    // Offsets of the two literal bytes compared first: the rarest and the
    // next rarest (the same when the piece has one literal byte).
    std::size_t rare_ = 0;
    std::size_t second_ = 0;
};

class RequiredLiterals {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    // The pieces of a case-sensitive Perl-syntax pattern, or nothing when the
    // pattern uses a construct this analysis does not model (escapes of
    // letters or digits, "(?", "{", POSIX classes, ...) or requires no
    // literal at all. Nothing means: search without shortcuts.
    static std::optional<RequiredLiterals> analyse(std::string_view pattern);

    const std::vector<RequiredPiece>& pieces() const { return pieces_; }
    // True when every match starts with the first piece.
    bool leadsMatch() const { return leads_; }

    // The latest offset at which a match can start in `text`: the latest
    // start of the first piece from which all pieces fit in order. npos when
    // they fit nowhere, so that no match exists.
    std::size_t latestStart(std::string_view text) const;
    // Earliest offset >= from at which the first piece stands, or npos.
    std::size_t findFirst(std::string_view text, std::size_t from) const {
        return pieces_.front().findForward(text, from);
    }
    // False when the byte after the first piece standing at `start` is one
    // the pattern cannot go on with (for "<strong>([0-9]+)", a non-digit).
    bool mayStartAt(std::string_view text, std::size_t start) const {
        if (!followKnown_) return true;
        const std::size_t next = start + pieces_.front().size();
        return next < text.size() && follow_[static_cast<unsigned char>(text[next])];
    }

  private:
    std::vector<RequiredPiece> pieces_;
    bool leads_ = false;
    bool followKnown_ = false;
    std::bitset<256> follow_;
};

} // namespace lm::checks
