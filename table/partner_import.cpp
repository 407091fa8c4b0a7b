#include "table/partner_import.h"

#include "table/csv_records.h"
#include "table/file_io.h"
#include "text/ascii.h"
#include "text/codec.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <unordered_map>

namespace lm::table {
namespace {

// What the bytes of a list say about UTF-8: its well-formed characters of
// more than one byte against its bytes that belong to none.
struct Utf8Evidence {
    std::size_t multiByte = 0, invalid = 0;
};

Utf8Evidence utf8Evidence(std::string_view s) {
    Utf8Evidence evidence;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        // An ill-formed sequence counts byte by byte, as markedUtf8 marks it.
        const text::Utf8Sequence sequence = text::utf8SequenceAt(s, i);
        if (!sequence.wellFormed) {
            ++evidence.invalid;
            ++i;
        } else {
            ++evidence.multiByte;
            i += sequence.size;
        }
    }
    return evidence;
}

// UTF-8 with a few stray bytes, or another encoding: a GBK or GB18030 text
// has about one invalid byte to each Chinese character, a UTF-8 text that
// met one program which wrote a byte of its own a handful among thousands.
// At most one invalid byte per hundred well-formed characters (a part of a
// hundred counts as a hundred) is UTF-8, so that one stray byte never turns
// a whole UTF-8 list into mojibake.
bool readsAsUtf8(const Utf8Evidence& evidence) {
    return evidence.invalid <= (evidence.multiByte + 99) / 100;
}

// A byte that belongs to no character, where the user finds it.
struct StrayByte {
    int line = 0, column = 0; // from 1; columns count characters
    unsigned char byte = 0;
};

// Every byte that is not part of a well-formed character becomes U+FFFD;
// each is added to `stray` (lines end as the record reader ends them).
std::string markedUtf8(std::string_view s, std::vector<StrayByte>& stray) {
    std::string out;
    out.reserve(s.size());
    int line = 1, column = 1;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n' || c == '\r') {
            out += c;
            ++i;
            if (c == '\r' && i < s.size() && s[i] == '\n') out += s[i++];
            ++line;
            column = 1;
            continue;
        }
        // One U+FFFD a byte, not one an ill-formed sequence as validUtf8
        // gives: the notes name each byte by its column.
        const text::Utf8Sequence sequence = text::utf8SequenceAt(s, i);
        const std::size_t n = sequence.wellFormed ? sequence.size : 0;
        if (n == 0) {
            stray.push_back({line, column, static_cast<unsigned char>(c)});
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += s.substr(i, n);
            i += n;
        }
        ++column;
    }
    return out;
}

// A note a line for the stray bytes of `stray`, which are in text order.
void noteStrayBytes(const std::vector<StrayByte>& stray,
                    std::vector<std::pair<int, std::string>>& notes) {
    for (std::size_t k = 0; k < stray.size();) {
        std::size_t end = k + 1;
        while (end < stray.size() && stray[end].line == stray[k].line)
            ++end;
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", stray[k].byte);
        std::string note = "第 " + std::to_string(stray[k].line) + " 行第 " +
                           std::to_string(stray[k].column) + " 列：字节 " + byte;
        note += end - k > 1 ? " 等 " + std::to_string(end - k) + " 个字节不是 UTF-8，都读作 U+FFFD"
                            : std::string(" 不是 UTF-8，读作 U+FFFD");
        notes.emplace_back(stray[k].line, std::move(note));
        k = end;
    }
}

// Blanks a user may leave in a cell: ASCII white space, the no-break space
// and the ideographic space.
std::size_t blankAt(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c > ' ' && c < '\x7F') return 0; // the usual case: a printable ASCII character
    if (text::ascii::isCSpace(c)) return 1;
    if (s.substr(i, 2) == "\xC2\xA0") return 2;
    if (s.substr(i, 3) == "\xE3\x80\x80") return 3;
    return 0;
}

std::string_view trimmed(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = blankAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t n = 0;
        for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
            if (end >= begin + k && blankAt(s, end - k) == k) {
                n = k;
                break;
            }
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// Bounds of what a list may hold, so that no file makes the reading grow
// beyond a few times its size.
constexpr std::size_t MaxListColumns = 64, MaxListRows = 200000;

// How many rows are converted to GBK at once: few conversions, and buffers
// small enough to be used again rather than taken anew.
constexpr std::size_t ConversionRows = 1000;

enum Column { Target, Keyword, SiteName, Domain };

constexpr const char* ColumnTitles[] = {"链接对象", "链接关键词", "网站名称", "网站域名"};

// The column a header field names, or -1.
int namedColumn(std::string_view field) {
    static const std::unordered_map<std::string, int> names = {
        {"target", Target},      {"keyword", Keyword},   {"name", SiteName},
        {"site name", SiteName}, {"domain", Domain},     {"链接对象", Target},
        {"链接关键词", Keyword}, {"网站名称", SiteName}, {"网站域名", Domain}};
    const auto found = names.find(text::ascii::lowered(trimmed(field)));
    return found == names.end() ? -1 : found->second;
}

bool hasLetterOrDigit(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || text::ascii::isAlnum(c)) return true;
    }
    return false;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The field in GBK, or nothing when GBK lacks one of its characters.
std::optional<std::string> exactGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    std::string gbk = text::gbk(utf8);
    if (text::toUtf8(gbk) != utf8) return std::nullopt;
    return gbk;
}

// The first character of `utf8` that GBK has not, as "“X”(U+XXXX)".
std::string firstOutsideGbk(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = text::utf8SequenceAt(utf8, i).size;
        const std::string_view c = utf8.substr(i, n);
        if (n > 1 && text::toUtf8(text::gbk(c)) != c) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(text::codePointOf(c)));
            // U+FFFD stands for bytes that were not GBK at all.
            return "“" + std::string(c) + "”(" + code + ")";
        }
        i += n;
    }
    return {};
}

// "第 N 行：" and then the parts, in one string.
std::string lineNote(int line, std::initializer_list<std::string_view> what) {
    const std::string number = std::to_string(line);
    std::size_t size = number.size() + 16;
    for (const std::string_view part : what)
        size += part.size();
    std::string note;
    note.reserve(size);
    note.append("第 ").append(number).append(" 行：");
    for (const std::string_view part : what)
        note.append(part);
    return note;
}

} // namespace

std::string reduceDomain(std::string_view utf8) {
    std::string_view s = trimmed(utf8);
    if (const auto scheme = s.find("://"); scheme != std::string_view::npos)
        s.remove_prefix(scheme + 3);
    else if (s.starts_with("//"))
        s.remove_prefix(2);
    // One pass rather than find_first_of's search of the set at every byte.
    if (const auto end =
            std::find_if(s.begin(), s.end(),
                         [](char c) { return c == '/' || c == '?' || c == '#' || c == '\\'; });
        end != s.end())
        s = s.substr(0, static_cast<std::size_t>(end - s.begin()));
    if (const auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = blankAt(s, i)) {
            i += n;
            continue;
        }
        out += s[i++];
    }
    return out;
}

DomainProblem domainProblem(std::string_view gbk) {
    if (gbk.empty()) return DomainProblem::None;
    const std::string utf8 = text::toUtf8(gbk);
    const std::string reduced = reduceDomain(utf8);
    if (!hasLetterOrDigit(reduced)) return DomainProblem::Punctuation;
    return reduced == utf8 ? DomainProblem::None : DomainProblem::Address;
}

PartnerList readPartnerList(std::string_view bytes) {
    PartnerList list;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        list.refusal = "这是 UTF-16 文本；请另存为 UTF-8 或 GBK 的 CSV";
        return list;
    }
    if (bytes.find('\0') != std::string_view::npos) {
        list.refusal = "这不是文本文件（含有 NUL 字节）";
        return list;
    }
    // Notes by line: refusals for texts outside GBK come after the others.
    std::vector<std::pair<int, std::string>> notes;
    std::string converted;
    std::string_view text = bytes;
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    if (bom) bytes.remove_prefix(3);
    if (const Utf8Evidence evidence = utf8Evidence(bytes); bom || readsAsUtf8(evidence)) {
        list.encoding = bom ? "UTF-8 with BOM" : "UTF-8";
        text = bytes;
        if (evidence.invalid > 0) {
            // Bytes that are not UTF-8 become U+FFFD, which GBK has not:
            // the rows that hold them are refused, and the bytes named.
            std::vector<StrayByte> stray;
            text = converted = markedUtf8(bytes, stray);
            noteStrayBytes(stray, notes);
        }
    } else {
        list.encoding = "GBK/GB18030";
        text = converted = text::toUtf8(bytes);
    }
    // Rows waiting for their texts in GBK. ASCII is GBK as it is; the other
    // cells wait in `joined` (UTF-8), each ended by a NUL, which neither the
    // list nor GBK text holds.
    struct Pending {
        PartnerList::Partner partner;
        unsigned waiting = 0; // bit c: cell c waits in `joined`, in column order
    };
    std::vector<Pending> pending;
    std::string joined;
    // The next cell from `at` of a joined text.
    const auto nextCell = [](std::string_view all, std::size_t& at) {
        const std::size_t end = all.find('\0', at);
        const std::string_view cell = all.substr(at, end - at);
        at = end + 1;
        return cell;
    };
    // One conversion for all waiting cells when GBK has every character
    // (the usual case, and far cheaper than one a cell); else cell by cell.
    const auto convertPending = [&] {
        const std::string gbkJoined = text::gbk(joined);
        const bool allGbk = text::toUtf8(gbkJoined) == joined;
        std::size_t at = 0, gbkAt = 0;
        for (Pending& row : pending) {
            PartnerList::Partner& partner = row.partner;
            int outside = -1; // the first cell GBK cannot hold
            std::string_view outsideText;
            for (int c = 0; c < 4; ++c) {
                if ((row.waiting & (1u << c)) == 0) continue;
                const std::string_view utf8 = nextCell(joined, at);
                if (outside >= 0) continue;
                if (allGbk) {
                    partner.cells[c] = nextCell(gbkJoined, gbkAt);
                } else if (auto gbk = exactGbk(utf8)) {
                    partner.cells[c] = std::move(*gbk);
                } else {
                    outside = c;
                    outsideText = utf8;
                }
            }
            if (outside >= 0) {
                notes.emplace_back(
                    partner.line,
                    lineNote(partner.line,
                             {ColumnTitles[outside], "含有 GBK 以外的字符",
                              firstOutsideGbk(outsideText), "，表格无法保存它，没有导入"}));
                ++list.refused;
                continue;
            }
            list.partners.push_back(std::move(partner));
        }
        joined.clear();
        pending.clear();
    };

    // A row to a line, as lists end their lines: room made once rather than
    // grown by doubling, which touches far more memory than it keeps.
    list.partners.reserve(std::min<std::size_t>(
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, MaxListRows));
    CsvRecordReader records(text, separatorOf(text), MaxListColumns);
    std::array<int, 4> field{Target, Keyword, SiteName, Domain};
    std::string headerRefusal;
    for (std::size_t count = 1; records.next(); ++count) {
        if (count > MaxListRows) {
            PartnerList refused;
            refused.encoding = list.encoding;
            refused.refusal = "列表超过 " + std::to_string(MaxListRows) + " 行；请分成几个文件导入";
            return refused;
        }
        if (count == 1) {
            std::array<int, 4> named{-1, -1, -1, -1};
            bool header = false;
            for (std::size_t k = 0; k < records.fieldCount(); ++k)
                if (const int column = namedColumn(records.field(static_cast<int>(k)));
                    column >= 0) {
                    header = true;
                    if (named[column] < 0) named[column] = static_cast<int>(k);
                }
            if (header) {
                // Refused once the list is read: a list too long is refused
                // as such whatever its header.
                if (named[Domain] < 0) headerRefusal = "表头没有域名一列（domain 或 网站域名）";
                field = named;
                continue;
            }
        }
        if (!headerRefusal.empty()) continue;

        std::array<std::string_view, 4> cells;
        bool blank = true;
        for (int c = 0; c < 4; ++c) {
            cells[c] = trimmed(records.field(field[c]));
            blank = blank && cells[c].empty();
        }
        if (blank) continue;
        const int line = records.line();
        const std::string_view written = records.field(field[Domain]);
        std::string domain = reduceDomain(written);
        if (domain.empty()) {
            notes.emplace_back(line, lineNote(line, {"域名为空，没有导入"}));
            ++list.refused;
            continue;
        }
        if (!hasLetterOrDigit(domain)) {
            notes.emplace_back(line,
                               lineNote(line, {"域名“", domain, "”里没有字母或数字，没有导入"}));
            ++list.refused;
            continue;
        }
        if (domain != written)
            notes.emplace_back(line, lineNote(line, {"域名“", written, "”改为“", domain, "”"}));
        cells[Domain] = domain;
        Pending& row = pending.emplace_back();
        row.partner.line = line;
        for (int c = 0; c < 4; ++c)
            if (!isAscii(cells[c])) {
                row.waiting |= 1u << c;
                joined += cells[c];
                joined += '\0';
            } else if (c == Domain) {
                row.partner.cells[c] = std::move(domain); // cells[Domain] is not read again
            } else {
                row.partner.cells[c] = cells[c];
            }
        if (pending.size() == ConversionRows) convertPending();
    }
    if (!headerRefusal.empty()) {
        list.refusal = headerRefusal;
        return list;
    }
    convertPending();
    // In order already unless a row was refused for a text outside GBK.
    const auto byLine = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(notes.begin(), notes.end(), byLine))
        std::stable_sort(notes.begin(), notes.end(), byLine);
    list.notes.reserve(notes.size());
    for (auto& note : notes)
        list.notes.push_back(std::move(note.second));
    return list;
}

std::string ImportOutcome::summary() const {
    return "导入 " + std::to_string(added) + " 行，跳过 " + std::to_string(skipped) + " 行";
}

namespace {

// Where each domain already is, letter case aside: open addressing over the
// domains themselves (the cells of the table and of the list, GBK), in one
// allocation for all rather than one a domain. Case is folded character by
// character, on ASCII letters only: the second byte of a Chinese character
// may look like a letter, and two characters that differ only there are two
// different domains.
class DomainPlaces {
  public:
    explicit DomainPlaces(std::size_t count) : slots_(std::bit_ceil(2 * count + 2)) {}

    // The place of an equal domain already there; else 0, and `domain` is
    // there at `place` (never 0) from now on.
    int placeOf(std::string_view domain, int place) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(domain) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.place == 0) {
                slot = {domain, place};
                return 0;
            }
            if (sameDomain(slot.domain, domain)) return slot.place;
        }
    }

  private:
    // Whether s[i] starts a character of two bytes (GBK, or the halves of a
    // four-byte GB18030 one, whose second and fourth bytes are digits).
    static bool leadsPair(std::string_view s, std::size_t i) {
        const auto b = static_cast<unsigned char>(s[i]);
        return b >= 0x81 && b <= 0xFE && i + 1 < s.size();
    }
    static std::size_t hash(std::string_view s) {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (leadsPair(s, i)) {
                h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
                ++i;
                h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
                continue;
            }
            h = (h ^ static_cast<unsigned char>(text::ascii::lower(s[i]))) * 1099511628211ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    static bool sameDomain(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (leadsPair(a, i)) {
                // b has the same lead byte at i, or differs already.
                if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
                ++i;
                continue;
            }
            if (text::ascii::lower(a[i]) != text::ascii::lower(b[i])) return false;
        }
        return true;
    }
    struct Slot {
        std::string_view domain;
        int place = 0; // a table row (above 0) or a line of the list (below 0); 0: free
    };
    std::vector<Slot> slots_;
};

} // namespace

ImportOutcome importPartners(LinkTable& table, const PartnerList& list) {
    ImportOutcome outcome;
    outcome.skipped = list.refused;
    outcome.notes = list.notes;
    std::vector<const LinkTable::PartnerCells*> rows;
    rows.reserve(list.partners.size());
    {
        // Gone before the rows are added, so that the table grows into its
        // memory.
        const TableData data = table.snapshot();
        DomainPlaces known(static_cast<std::size_t>(data.rowCount()) + list.partners.size());
        for (int r = 1; r < data.rowCount(); ++r)
            if (const Cell* cell = data.findCell(r, col::Domain); cell && !cell->text.empty())
                static_cast<void>(known.placeOf(cell->text, r));
        for (const PartnerList::Partner& partner : list.partners) {
            if (const int where = known.placeOf(partner.cells[Domain], -partner.line)) {
                const std::string place = where > 0 ? "表格第 " + std::to_string(where) + " 行"
                                                    : "第 " + std::to_string(-where) + " 行";
                outcome.notes.push_back(
                    lineNote(partner.line, {"域名“", text::toUtf8(partner.cells[Domain]), "”已在",
                                            place, "，跳过"}));
                ++outcome.skipped;
                continue;
            }
            rows.push_back(&partner.cells);
        }
    }
    outcome.added = static_cast<int>(rows.size());
    table.appendPartnerRows(rows);
    return outcome;
}

std::optional<std::string> readPartnerFile(const std::filesystem::path& path, std::string& why) {
    FileRead read = readDataFile(path, MaxPartnerListBytes);
    switch (read.result) {
    case FileRead::Result::Read:
        return std::move(read.bytes);
    case FileRead::Result::Missing:
        why = "there is no such file";
        return std::nullopt;
    case FileRead::Result::Unreadable:
        why = read.problem;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lm::table
