#include "table/partner_import.h"

#include "table/file_io.h"
#include "text/codec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace lm::table {
namespace {

// The length of the well-formed UTF-8 character at s[i], or 0.
std::size_t utf8CharAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t more = 0;
    unsigned min = 0;
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        min = 0x10000;
    } else {
        return 0;
    }
    if (more >= s.size() - i) return 0;
    unsigned cp = b & (0x3Fu >> more);
    for (std::size_t k = 1; k <= more; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return more + 1;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8CharAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Every byte that is not part of a well-formed character becomes U+FFFD.
std::string markedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8CharAt(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out += s.substr(i, n);
        i += n;
    }
    return out;
}

// The length of the UTF-8 character starting at s[i] (valid UTF-8).
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

unsigned codePoint(std::string_view c) {
    if (c.size() == 1) return static_cast<unsigned char>(c[0]);
    unsigned cp = static_cast<unsigned char>(c[0]) & (0x3F >> (c.size() - 1));
    for (std::size_t k = 1; k < c.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    return cp;
}

// Blanks a user may leave in a cell: ASCII white space, the no-break space
// and the ideographic space.
std::size_t blankAt(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') return 1;
    if (s.substr(i, 2) == "\xC2\xA0") return 2;
    if (s.substr(i, 3) == "\xE3\x80\x80") return 3;
    return 0;
}

std::string trimmed(std::string_view s) {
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
    return std::string(s.substr(begin, end - begin));
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Bounds of what a list may hold, so that no file makes the reading grow
// beyond a few times its size.
constexpr std::size_t MaxListColumns = 64, MaxListRows = 200000;

// Splits UTF-8 text into records of fields, quoted as spreadsheets quote:
// a field that starts with '"' runs to the next lone '"', "" stands for one.
// Blank records are left out; reading stops past MaxListRows records.
struct Record {
    int line = 0;
    std::vector<std::string> fields;
};

std::vector<Record> splitRecords(std::string_view text, char separator) {
    const char stopBytes[] = {separator, '\r', '\n'};
    const std::string_view stops(stopBytes, 3);
    std::vector<Record> records;
    Record record{1, {}};
    std::string field;
    int line = 1;
    bool quoted = false, inQuotes = false, fieldStarted = false;
    bool blank = true; // the record so far holds nothing
    const auto endField = [&] {
        blank = blank && field.empty() && !quoted;
        // Columns past the last one a list may name are never read.
        if (record.fields.size() < MaxListColumns) record.fields.push_back(std::move(field));
        field.clear();
        quoted = fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        // Blank lines take no memory, whatever their number.
        if (!blank) records.push_back(std::move(record));
        record = Record{line, {}};
        blank = true;
    };
    for (std::size_t i = 0; i < text.size() && records.size() <= MaxListRows; ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            inQuotes = quoted = fieldStarted = true;
        } else if (c == separator) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            endRecord();
        } else {
            // Text after a closing quote belongs to the same field.
            field += c;
            if (c != ' ' && c != '\t') fieldStarted = true;
            if (!fieldStarted) continue;
            // A started field runs to the next separator or line end: taken
            // at once rather than byte by byte.
            const std::size_t end = std::min(text.find_first_of(stops, i + 1), text.size());
            field.append(text, i + 1, end - (i + 1));
            i = end - 1;
        }
    }
    if (fieldStarted || quoted || !field.empty() || !record.fields.empty()) endRecord();
    return records;
}

// The separator of the list: a tab when its first line has one outside
// quotes, else a comma.
char separatorOf(std::string_view text) {
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') inQuotes = !inQuotes;
        if (inQuotes) continue;
        if (c == '\t') return '\t';
        if (c == '\n' || c == '\r') break;
    }
    return ',';
}

enum Column { Target, Keyword, SiteName, Domain };

constexpr const char* ColumnTitles[] = {"链接对象", "链接关键词", "网站名称", "网站域名"};

// The column a header field names, or -1.
int namedColumn(const std::string& field) {
    static const std::unordered_map<std::string, int> names = {
        {"target", Target},      {"keyword", Keyword},   {"name", SiteName},
        {"site name", SiteName}, {"domain", Domain},     {"链接对象", Target},
        {"链接关键词", Keyword}, {"网站名称", SiteName}, {"网站域名", Domain}};
    const auto found = names.find(asciiLower(trimmed(field)));
    return found == names.end() ? -1 : found->second;
}

bool hasLetterOrDigit(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    }
    return false;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The field in GBK, or nothing when GBK lacks one of its characters.
std::optional<std::string> exactGbk(const std::string& utf8) {
    if (isAscii(utf8)) return utf8;
    std::string gbk = text::gbk(utf8);
    if (text::toUtf8(gbk) != utf8) return std::nullopt;
    return gbk;
}

// The first character of `utf8` that GBK has not, as "“X”(U+XXXX)".
std::string firstOutsideGbk(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = charLength(utf8, i);
        const std::string_view c = utf8.substr(i, n);
        if (n > 1 && text::toUtf8(text::gbk(c)) != c) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", codePoint(c));
            // U+FFFD stands for bytes that were not GBK at all.
            return "“" + std::string(c) + "”(" + code + ")";
        }
        i += n;
    }
    return {};
}

std::string lineNote(int line, const std::string& what) {
    return "第 " + std::to_string(line) + " 行：" + what;
}

} // namespace

std::string reduceDomain(std::string_view utf8) {
    std::string s = trimmed(utf8);
    if (const auto scheme = s.find("://"); scheme != std::string::npos)
        s.erase(0, scheme + 3);
    else if (s.starts_with("//"))
        s.erase(0, 2);
    if (const auto end = s.find_first_of("/?#\\"); end != std::string::npos) s.erase(end);
    if (const auto at = s.rfind('@'); at != std::string::npos) s.erase(0, at + 1);
    std::string out;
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
    std::string text;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        list.encoding = "UTF-8 with BOM";
        bytes.remove_prefix(3);
        // Bytes that are not UTF-8 become U+FFFD, which GBK has not: such
        // rows are refused.
        text = markedUtf8(bytes);
    } else if (isUtf8(bytes)) {
        list.encoding = "UTF-8";
        text = bytes;
    } else {
        list.encoding = "GBK/GB18030";
        text = text::toUtf8(bytes);
    }

    std::vector<Record> records = splitRecords(text, separatorOf(text));
    if (records.size() > MaxListRows) {
        list.refusal = "列表超过 " + std::to_string(MaxListRows) + " 行；请分成几个文件导入";
        return list;
    }
    std::array<int, 4> field{Target, Keyword, SiteName, Domain};
    std::size_t first = 0;
    if (!records.empty()) {
        std::array<int, 4> named{-1, -1, -1, -1};
        bool header = false;
        const auto& titles = records.front().fields;
        for (std::size_t k = 0; k < titles.size(); ++k)
            if (const int column = namedColumn(titles[k]); column >= 0) {
                header = true;
                if (named[column] < 0) named[column] = static_cast<int>(k);
            }
        if (header) {
            if (named[Domain] < 0) {
                list.refusal = "表头没有域名一列（domain 或 网站域名）";
                return list;
            }
            field = named;
            first = 1;
        }
    }

    // Notes by line: refusals for texts outside GBK come after the others.
    std::vector<std::pair<int, std::string>> notes;
    struct Pending {
        int line;
        std::array<std::string, 4> cells; // UTF-8
    };
    std::vector<Pending> pending;
    for (std::size_t r = first; r < records.size(); ++r) {
        const Record& record = records[r];
        std::array<std::string, 4> cells;
        bool blank = true;
        for (int c = 0; c < 4; ++c) {
            if (field[c] >= 0 && field[c] < static_cast<int>(record.fields.size()))
                cells[c] = trimmed(record.fields[field[c]]);
            blank = blank && cells[c].empty();
        }
        if (blank) continue;
        const std::string written = field[Domain] < static_cast<int>(record.fields.size())
                                        ? record.fields[field[Domain]]
                                        : std::string();
        cells[Domain] = reduceDomain(written);
        if (cells[Domain].empty() || !hasLetterOrDigit(cells[Domain])) {
            notes.emplace_back(record.line,
                               lineNote(record.line, cells[Domain].empty()
                                                         ? "域名为空，没有导入"
                                                         : "域名“" + cells[Domain] +
                                                               "”里没有字母或数字，没有导入"));
            ++list.refused;
            continue;
        }
        if (cells[Domain] != written)
            notes.emplace_back(record.line, lineNote(record.line, "域名“" + written + "”改为“" +
                                                                      cells[Domain] + "”"));
        pending.push_back({record.line, std::move(cells)});
    }

    // One conversion for the whole list when GBK has every character (the
    // usual case, and far cheaper than one a cell); else row by row. GBK
    // bytes hold no NUL, and the list has none either.
    std::string joined;
    for (const Pending& row : pending)
        for (const std::string& cell : row.cells) {
            joined += cell;
            joined += '\0';
        }
    const std::string gbkJoined = text::gbk(joined);
    const bool allGbk = text::toUtf8(gbkJoined) == joined;
    std::size_t at = 0;
    for (Pending& row : pending) {
        PartnerList::Partner partner{row.line, {}};
        int outside = -1;
        for (int c = 0; c < 4 && outside < 0; ++c) {
            if (allGbk) {
                const std::size_t end = gbkJoined.find('\0', at);
                partner.cells[c] = gbkJoined.substr(at, end - at);
                at = end + 1;
            } else if (auto gbk = exactGbk(row.cells[c])) {
                partner.cells[c] = std::move(*gbk);
            } else {
                outside = c;
            }
        }
        if (outside >= 0) {
            notes.emplace_back(row.line,
                               lineNote(row.line, std::string(ColumnTitles[outside]) +
                                                      "含有 GBK 以外的字符" +
                                                      firstOutsideGbk(row.cells[outside]) +
                                                      "，表格无法保存它，没有导入"));
            ++list.refused;
            continue;
        }
        list.partners.push_back(std::move(partner));
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& note : notes)
        list.notes.push_back(std::move(note.second));
    return list;
}

std::string ImportOutcome::summary() const {
    return "导入 " + std::to_string(added) + " 行，跳过 " + std::to_string(skipped) + " 行";
}

ImportOutcome importPartners(LinkTable& table, const PartnerList& list) {
    ImportOutcome outcome;
    outcome.skipped = list.refused;
    outcome.notes = list.notes;
    // Where each domain already is: a table row (above 0), or a line of the
    // list (below 0).
    std::unordered_map<std::string, int> known;
    const TableData data = table.snapshot();
    for (int r = 1; r < data.rowCount(); ++r)
        if (const Cell* cell = data.findCell(r, col::Domain); cell && !cell->text.empty())
            known.emplace(asciiLower(cell->text), r);
    std::vector<LinkTable::PartnerCells> rows;
    rows.reserve(list.partners.size());
    for (const PartnerList::Partner& partner : list.partners) {
        const auto [where, added] = known.emplace(asciiLower(partner.cells[Domain]), -partner.line);
        if (!added) {
            const std::string place = where->second > 0
                                          ? "表格第 " + std::to_string(where->second) + " 行"
                                          : "第 " + std::to_string(-where->second) + " 行";
            outcome.notes.push_back(lineNote(partner.line, "域名“" +
                                                               text::toUtf8(partner.cells[Domain]) +
                                                               "”已在" + place + "，跳过"));
            ++outcome.skipped;
            continue;
        }
        rows.push_back(partner.cells);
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
