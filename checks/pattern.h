// Regular-expression patterns over GBK bytes (Boost.Regex, Perl syntax).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lm::checks {

// One match: offset and length of the whole match (group 0) and of every
// capturing group, and whether each group took part. No text is held.
struct Match {
    struct Group {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool matched = false;
    };
    std::vector<Group> groups;
};

using MatchList = std::vector<Match>;

// Holds at most one compiled expression; a new pattern holds none.
class Pattern {
  public:
    Pattern();
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;

    // Replaces the held expression only when `text` compiles (Perl syntax;
    // bytes 0x80 and above are plain literals whatever the process locale).
    bool compile(std::string_view text, bool caseSensitive = true);

    // Every match in `text`, each later search starting where the previous
    // match ended and seeing that place as the start of its text (for "^",
    // "\b" and look-behind). An empty match ends the search: it is kept, and
    // the next search would only find it again. When Boost gives up (its
    // effort bound, stack or memory), the matches found before are returned.
    // Empty for an empty text or when no expression is held. `text` is
    // searched in place; the matches hold offsets into it.
    MatchList searchAll(std::string_view text) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Text of group 0, or of group k; empty when the group did not take part.
std::string matchText(const Match& match, std::string_view searched);
std::string submatchText(const Match& match, std::string_view searched, int k);

} // namespace lm::checks
