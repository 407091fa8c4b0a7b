// A partner list from elsewhere (a spreadsheet's CSV or tab-separated text)
// read into partner rows: its encoding and layout found out, every row taken
// or refused with the reason, and the rows appended to the link table.
//
// A unit of its own because its input is untrusted bytes from any program:
// whatever comes in gives rows and refusals, never a mangled cell.
#pragma once

#include "table/link_table.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::table {

// Larger files are refused unread: a partner list of a million rows is far
// smaller.
inline constexpr std::size_t MaxPartnerListBytes = 64u << 20;

// What a list held.
struct PartnerList {
    // Not a partner list at all (UTF-16, binary bytes, a header without a
    // domain column), in a sentence (UTF-8); nothing was read. Empty when
    // the list was read.
    std::string refusal;
    std::string encoding; // "UTF-8", "UTF-8 with BOM" or "GBK/GB18030"
    struct Partner {
        int line = 0;                  // where its record starts, from 1
        LinkTable::PartnerCells cells; // GBK
    };
    std::vector<Partner> partners;
    // Rows refused, and domains reduced to their host, a line each (UTF-8),
    // in the order of the list.
    std::vector<std::string> notes;
    int refused = 0;
};

// Reads a list: UTF-8 with a byte-order mark; UTF-8 without one when its
// bytes that are not UTF-8 are few (at most one per hundred well-formed
// characters of more than one byte); else GBK/GB18030. In UTF-8 such a byte
// reads as U+FFFD, named by line and column in the notes, and a row that
// holds it in a cell is refused;
// comma- or tab-separated, quoted as spreadsheets quote; a first record that
// names the columns (domain, name, target, keyword, or the table's headings
// 网站域名, 网站名称, 链接对象, 链接关键词; others are ignored) or, without
// one, the first four columns in the table's order. A domain written as an
// address (scheme, path, blanks) is reduced to host[:port]; a row with an
// empty domain, a domain of punctuation only, or a text outside GBK is
// refused. Blank records are passed over.
PartnerList readPartnerList(std::string_view bytes);

// A domain as a user wrote it (UTF-8) reduced to host[:port]: blanks, a
// scheme, user information, a path, query or fragment taken away.
std::string reduceDomain(std::string_view utf8);

// Why a domain cell (GBK) will not be checked as the user meant: written as
// an address (a scheme, a path, blanks), or nothing but punctuation. An
// empty cell is no problem of its own.
enum class DomainProblem { None, Address, Punctuation };
DomainProblem domainProblem(std::string_view gbk);

// What an import did.
struct ImportOutcome {
    int added = 0;
    int skipped = 0;                // refused by the reading, or already in the table
    std::vector<std::string> notes; // UTF-8, a line each
    // "导入 N 行，跳过 M 行" (UTF-8).
    std::string summary() const;
};

// Appends the list's partners after the last row, passing over those whose
// domain is already in the table or earlier in the list, letter case aside
// for ASCII letters only (compared character by character, never on the
// bytes of a Chinese character).
// Makes no save.
ImportOutcome importPartners(LinkTable& table, const PartnerList& list);

// The whole of a file to import, or nothing with the reason (UTF-8): only a
// regular file of at most MaxPartnerListBytes is read, as the data folder's
// files are (a FIFO or a device never hangs the reading).
std::optional<std::string> readPartnerFile(const std::filesystem::path& path, std::string& why);

} // namespace lm::table
