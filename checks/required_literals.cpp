#include "checks/required_literals.h"

#include "text/ascii.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lm::checks {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Rough commonness of a byte in HTML, used to pick the two bytes of a piece
// that the scan compares first: bytes of Chinese text, capitals and digits
// are rare, markup and frequent letters common.
int commonness(unsigned char byte) {
    static constexpr std::string_view LettersByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
    if (byte >= 0x80) return 0;
    if (byte >= 'A' && byte <= 'Z') return 2;
    if (byte >= '0' && byte <= '9') return 4;
    if (byte >= 'a' && byte <= 'z')
        return 30 - static_cast<int>(LettersByFrequency.find(static_cast<char>(byte)));
    if (std::strchr(" <>/=\"'\r\n\t", byte) != nullptr) return 40;
    return 3;
}

using ByteSet = std::bitset<256>;

// A parsed pattern, reduced to what the analysis needs.
struct Sequence;

struct Item {
    enum class Kind { Byte, AnyByte, Other, Group } kind;
    unsigned char byte = 0;
    bool consumes = true; // false for "^" and "$"
    int minRepeat = 1;    // 0 for "*" and "?", 1 otherwise
    bool repeats = false; // a quantifier follows
    std::unique_ptr<Sequence> group;
    ByteSet bytes; // for a character class: the bytes it accepts (all when unsure)
};

struct Sequence {
    std::vector<Item> items;
    bool alternation = false;
};

// A recursive-descent reading of Boost's Perl syntax that gives up (returns
// false) on anything it does not model. Bytes are read one by one, as Boost
// reads them, so the second byte of a GBK character can act as "|" or "[".
class Parser {
  public:
    explicit Parser(std::string_view pattern) : p_(pattern) {}

    bool parse(Sequence& top) { return sequence(top) && i_ == p_.size(); }

  private:
    bool sequence(Sequence& seq) {
        while (i_ < p_.size()) {
            const unsigned char c = static_cast<unsigned char>(p_[i_]);
            if (c == ')') return true;
            if (c == '|') {
                seq.alternation = true;
                ++i_;
                continue;
            }
            Item item;
            if (!atom(item, c) || !quantifier(item)) return false;
            seq.items.push_back(std::move(item));
        }
        return true;
    }

    bool atom(Item& item, unsigned char c) {
        switch (c) {
        case '(': {
            ++i_;
            if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '*')) return false;
            item.kind = Item::Kind::Group;
            item.group = std::make_unique<Sequence>();
            if (!sequence(*item.group) || i_ >= p_.size()) return false;
            ++i_; // ')'
            return true;
        }
        case '[':
            item.kind = Item::Kind::Other;
            return characterClass(item.bytes);
        case '\\': {
            if (i_ + 1 >= p_.size()) return false;
            const char escaped = p_[i_ + 1];
            // Only escaped metacharacters are plain literals; "\<", "\`" and
            // letter escapes have meanings of their own.
            if (std::strchr(".[]{}()\\*+?|^$/-", escaped) == nullptr || escaped == '\0')
                return false;
            item.kind = Item::Kind::Byte;
            item.byte = static_cast<unsigned char>(escaped);
            i_ += 2;
            return true;
        }
        case '.':
            item.kind = Item::Kind::AnyByte;
            ++i_;
            return true;
        case '^':
        case '$':
            item.kind = Item::Kind::Other;
            item.consumes = false;
            ++i_;
            return true;
        case '*':
        case '+':
        case '?':
        case '{':
            return false;
        default:
            item.kind = Item::Kind::Byte;
            item.byte = c;
            ++i_;
            return true;
        }
    }

    bool characterClass(ByteSet& accepted) {
        ++i_; // '['
        bool negated = false, exact = true;
        if (i_ < p_.size() && p_[i_] == '^') {
            negated = true;
            ++i_;
        }
        ByteSet set;
        int previous = -1; // the last single byte, which a "-" may extend to a range
        bool first = true;
        while (i_ < p_.size()) {
            unsigned char c = static_cast<unsigned char>(p_[i_]);
            if (c == ']' && !first) {
                ++i_;
                if (!exact) set.set();
                accepted = negated && exact ? ~set : set;
                return true;
            }
            first = false;
            if (c == '[') return false; // [:alpha:] and friends
            if (c == '\\') {
                if (i_ + 1 >= p_.size()) return false;
                c = static_cast<unsigned char>(p_[i_ + 1]);
                if (text::ascii::isAlnum(static_cast<char>(c))) return false;
                ++i_;
            } else if (c == '-' && previous >= 0 && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
                unsigned char last = static_cast<unsigned char>(p_[i_ + 1]);
                if (last == '\\' || last == '[') return false;
                // Ranges of ASCII bytes only: beyond that, how Boost orders
                // bytes is not modelled here.
                if (previous >= 0x80 || last >= 0x80 || last < previous) exact = false;
                for (int b = previous; exact && b <= last; ++b)
                    set.set(static_cast<std::size_t>(b));
                i_ += 2;
                previous = -1;
                continue;
            }
            set.set(c);
            previous = c;
            ++i_;
        }
        return false;
    }

    bool quantifier(Item& item) {
        if (i_ >= p_.size()) return true;
        const char c = p_[i_];
        if (c == '{') return false;
        if (c != '*' && c != '+' && c != '?') return true;
        item.repeats = true;
        item.minRepeat = c == '+' ? 1 : 0;
        ++i_;
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+')) ++i_; // lazy, possessive
        return true;
    }

    std::string_view p_;
    std::size_t i_ = 0;
};

// Turns the parsed pattern into the ordered list of required pieces.
class Collector {
  public:
    void sequence(const Sequence& seq) {
        if (seq.alternation) {
            // Either branch may match: nothing in here is required.
            first(false);
            endPiece();
            return;
        }
        for (const auto& item : seq.items)
            this->item(item);
    }

    void finish() { endPiece(); }

    std::vector<RequiredPiece> pieces;
    bool leads = false;

  private:
    void item(const Item& item) {
        switch (item.kind) {
        case Item::Kind::Byte:
        case Item::Kind::AnyByte:
            if (item.minRepeat == 0) {
                first(false);
                endPiece();
                return;
            }
            first(true);
            bytes_.push_back(static_cast<char>(item.byte));
            anyByte_.push_back(item.kind == Item::Kind::AnyByte);
            if (item.repeats) endPiece(); // "x+": one x is required, then any number
            return;
        case Item::Kind::Other:
            first(false);
            endPiece();
            return;
        case Item::Kind::Group:
            if (item.minRepeat == 0) {
                first(false);
                endPiece();
                return;
            }
            if (item.repeats) {
                first(false);
                endPiece();
                sequence(*item.group);
                endPiece();
                return;
            }
            sequence(*item.group); // a plain group reads as its content
            return;
        }
    }

    // Records whether the pattern's first item is a required byte, which
    // makes the first piece stand at the start of every match.
    void first(bool requiredByte) {
        if (seenFirst_) return;
        seenFirst_ = true;
        leads = requiredByte;
    }

    void endPiece() {
        bool hasLiteral = false;
        for (bool any : anyByte_)
            hasLiteral = hasLiteral || !any;
        if (hasLiteral) {
            pieces.emplace_back(std::move(bytes_), std::move(anyByte_));
        } else if (pieces.empty()) {
            leads = false; // the leading piece was only wildcards and is dropped
        }
        bytes_.clear();
        anyByte_.clear();
    }

    std::string bytes_;
    std::vector<bool> anyByte_;
    bool seenFirst_ = false;
};

bool isPlainByte(const Item& item) {
    return (item.kind == Item::Kind::Byte || item.kind == Item::Kind::AnyByte) && !item.repeats;
}

// The bytes a match can go on with where `item` begins; all bytes when that
// is not simply known.
ByteSet firstBytes(const Item& item) {
    ByteSet any;
    any.set();
    if (item.minRepeat == 0 || !item.consumes) return any;
    switch (item.kind) {
    case Item::Kind::Byte: {
        ByteSet one;
        one.set(item.byte);
        return one;
    }
    case Item::Kind::AnyByte:
        return any;
    case Item::Kind::Other:
        return item.bytes.none() ? any : item.bytes;
    case Item::Kind::Group:
        if (item.group->alternation || item.group->items.empty()) return any;
        return firstBytes(item.group->items.front());
    }
    return any;
}

} // namespace

RequiredPiece::RequiredPiece(std::string bytes, std::vector<bool> anyByte)
    : bytes_(std::move(bytes)), anyByte_(std::move(anyByte)) {
    // The rarest literal byte, then the rarest at another offset (the farther
    // away the better): a place where both stand is worth a full comparison.
    int best = 1000;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        const int score = commonness(static_cast<unsigned char>(bytes_[i]));
        if (!anyByte_[i] && score < best) {
            best = score;
            rare_ = i;
        }
    }
    second_ = rare_;
    best = 1000;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (anyByte_[i] || i == rare_) continue;
        const std::size_t distance = i > rare_ ? i - rare_ : rare_ - i;
        const int score = commonness(static_cast<unsigned char>(bytes_[i])) * 64 -
                          static_cast<int>(std::min<std::size_t>(distance, 63));
        if (score < best) {
            best = score;
            second_ = i;
        }
    }
    // A third byte, the piece's first or last literal, tells markup from
    // prose where the rarest bytes alone do not ("<strong>" from "strong").
    third_ = second_;
    for (std::size_t i : {std::size_t{0}, bytes_.size() - 1})
        if (!anyByte_[i] && i != rare_ && i != second_) {
            third_ = i;
            break;
        }
}

bool RequiredPiece::standsAt(std::string_view text, std::size_t at) const {
    if (at > text.size() || text.size() - at < bytes_.size()) return false;
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (!anyByte_[i] && text[at + i] != bytes_[i]) return false;
    return true;
}

#if defined(__SSE2__)
// Bit i set when the piece's three chosen bytes stand where they would for a
// start at `at + i`, for 16 starts at once.
unsigned RequiredPiece::candidates(const char* at) const {
    const auto equal = [at, this](std::size_t offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
        return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(bytes_[offset]));
    };
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_and_si128(equal(rare_), equal(second_)), equal(third_))));
}
#endif

std::size_t RequiredPiece::findForward(std::string_view text, std::size_t from) const {
    if (from > text.size() || text.size() - from < bytes_.size()) return npos;
    const std::size_t lastStart = text.size() - bytes_.size();
    std::size_t start = from;
#if defined(__SSE2__)
    // The loads reach at most lastStart + 15 + offset, still inside the text.
    for (; start <= lastStart && lastStart - start >= 15; start += 16) {
        for (unsigned mask = candidates(text.data() + start); mask != 0; mask &= mask - 1) {
            const std::size_t at = start + static_cast<std::size_t>(__builtin_ctz(mask));
            if (standsAt(text, at)) return at;
        }
    }
#endif
    for (; start <= lastStart; ++start)
        if (text[start + rare_] == bytes_[rare_] && standsAt(text, start)) return start;
    return npos;
}

std::size_t RequiredPiece::findBackward(std::string_view text, std::size_t from,
                                        std::size_t end) const {
    if (end > text.size() || from > end || end - from < bytes_.size()) return npos;
    std::size_t limit = end - bytes_.size() + 1; // starts below this are still open
#if defined(__SSE2__)
    for (; limit - from >= 16; limit -= 16) {
        const std::size_t block = limit - 16;
        for (unsigned mask = candidates(text.data() + block); mask != 0;) {
            const int bit = 31 - __builtin_clz(mask);
            if (standsAt(text, block + static_cast<std::size_t>(bit)))
                return block + static_cast<std::size_t>(bit);
            mask &= ~(1u << bit);
        }
    }
#endif
    for (; limit > from; --limit) {
        const std::size_t start = limit - 1;
        if (text[start + rare_] == bytes_[rare_] && standsAt(text, start)) return start;
    }
    return npos;
}

std::optional<RequiredLiterals> RequiredLiterals::analyse(std::string_view pattern) {
    Sequence top;
    if (!Parser(pattern).parse(top)) return std::nullopt;
    Collector collector;
    collector.sequence(top);
    collector.finish();
    if (collector.pieces.empty()) return std::nullopt;
    RequiredLiterals literals;
    literals.pieces_ = std::move(collector.pieces);
    literals.leads_ = collector.leads;
    if (literals.leads_) {
        // When the leading piece is exactly the pattern's first plain bytes,
        // the item after them decides which byte may follow it.
        std::size_t plain = 0;
        while (plain < top.items.size() && isPlainByte(top.items[plain]))
            ++plain;
        if (plain < top.items.size() && plain == literals.pieces_.front().size()) {
            literals.follow_ = firstBytes(top.items[plain]);
            literals.followKnown_ = !literals.follow_.all();
        }
    }
    return literals;
}

std::size_t RequiredLiterals::latestStart(std::string_view text) const {
    // Fit the pieces from the last to the first, each as late as possible.
    std::size_t end = text.size();
    std::size_t start = npos;
    for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
        start = piece->findBackward(text, 0, end);
        if (start == npos) return npos;
        end = start;
    }
    return start;
}

} // namespace lm::checks
