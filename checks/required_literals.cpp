#include "checks/required_literals.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

namespace lm::checks {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Rough rarity of a byte in HTML, used to pick the byte that memchr looks
// for: bytes of Chinese text and upper-case letters are rare, markup and
// lower-case letters common.
int commonness(unsigned char byte) {
    if (byte >= 0x80) return 0;
    if (byte >= 'A' && byte <= 'Z') return 1;
    if (byte >= '0' && byte <= '9') return 2;
    switch (byte) {
    case ' ':
    case '<':
    case '>':
    case '/':
    case '=':
    case '"':
    case 'a':
    case 'e':
    case 'i':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'r':
        return 5;
    default:
        break;
    }
    if (byte >= 'a' && byte <= 'z') return 4;
    return 3;
}

const void* findByteBackward(const char* data, unsigned char byte, std::size_t size) {
#if defined(__GLIBC__)
    return memrchr(data, byte, size);
#else
    for (std::size_t i = size; i-- > 0;)
        if (static_cast<unsigned char>(data[i]) == byte) return data + i;
    return nullptr;
#endif
}

// A parsed pattern, reduced to what the analysis needs.
struct Sequence;

struct Item {
    enum class Kind { Byte, AnyByte, Other, Group } kind;
    unsigned char byte = 0;
    bool consumes = true; // false for "^" and "$"
    int minRepeat = 1;    // 0 for "*" and "?", 1 otherwise
    bool repeats = false; // a quantifier follows
    std::unique_ptr<Sequence> group;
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
            return characterClass();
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

    bool characterClass() {
        ++i_; // '['
        if (i_ < p_.size() && p_[i_] == '^') ++i_;
        if (i_ < p_.size() && p_[i_] == ']') ++i_;
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == ']') {
                ++i_;
                return true;
            }
            if (c == '[') return false; // [:alpha:] and friends
            if (c == '\\') {
                if (i_ + 1 >= p_.size()) return false;
                const unsigned char next = static_cast<unsigned char>(p_[i_ + 1]);
                if (next < 0x80 && std::isalnum(next)) return false;
                i_ += 2;
                continue;
            }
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

} // namespace

RequiredPiece::RequiredPiece(std::string bytes, std::vector<bool> anyByte)
    : bytes_(std::move(bytes)), anyByte_(std::move(anyByte)) {
    int best = 100;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (anyByte_[i]) continue;
        const int score = commonness(static_cast<unsigned char>(bytes_[i]));
        if (score < best) {
            best = score;
            scanOffset_ = i;
        }
    }
}

bool RequiredPiece::standsAt(std::string_view text, std::size_t at) const {
    if (at > text.size() || text.size() - at < bytes_.size()) return false;
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (!anyByte_[i] && text[at + i] != bytes_[i]) return false;
    return true;
}

std::size_t RequiredPiece::findForward(std::string_view text, std::size_t from) const {
    if (from > text.size() || text.size() - from < bytes_.size()) return npos;
    const unsigned char scanByte = static_cast<unsigned char>(bytes_[scanOffset_]);
    const std::size_t lastStart = text.size() - bytes_.size();
    std::size_t scan = from + scanOffset_;
    const std::size_t scanEnd = lastStart + scanOffset_ + 1;
    while (scan < scanEnd) {
        const void* hit = std::memchr(text.data() + scan, scanByte, scanEnd - scan);
        if (hit == nullptr) return npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (standsAt(text, at - scanOffset_)) return at - scanOffset_;
        scan = at + 1;
    }
    return npos;
}

std::size_t RequiredPiece::findBackward(std::string_view text, std::size_t from,
                                        std::size_t end) const {
    if (end > text.size() || from > end || end - from < bytes_.size()) return npos;
    const unsigned char scanByte = static_cast<unsigned char>(bytes_[scanOffset_]);
    const std::size_t scanBegin = from + scanOffset_;
    std::size_t scanEnd = end - bytes_.size() + scanOffset_ + 1; // one past the last scan spot
    while (scanEnd > scanBegin) {
        const void* hit = findByteBackward(text.data() + scanBegin, scanByte, scanEnd - scanBegin);
        if (hit == nullptr) return npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (standsAt(text, at - scanOffset_)) return at - scanOffset_;
        scanEnd = at;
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
