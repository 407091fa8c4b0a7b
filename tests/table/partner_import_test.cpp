// Partner lists from spreadsheets read into partner rows.
#include "table/link_table.h"
#include "table/partner_import.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lm::table::LinkTable;
using lm::table::PartnerList;
using lm::text::gbk;

// The partners read, as "target|keyword|name|domain" in UTF-8.
std::vector<std::string> partnersOf(const PartnerList& list) {
    std::vector<std::string> out;
    for (const auto& p : list.partners) {
        std::string row;
        for (int c = 0; c < 4; ++c)
            row += (c ? "|" : "") + lm::text::toUtf8(p.cells[c]);
        out.push_back(row);
    }
    return out;
}

// The bytes of a whole list file, and the encoding name that readPartnerList should report for
// them.
struct ListCase {
    const char* name;
    std::string bytes;
    std::string encoding;
};

// The same two partners in every encoding and header style a user may have.
std::vector<ListCase> sameListCases() {
    // The English header lists the columns in a different order from the partner cells. Columns
    // are mapped by their header names, so the result is still target|keyword|name|domain. Lines
    // end in CRLF here.
    const std::string english = "domain,name,target,keyword\r\n"
                                "a.example.com,甲网,https://me.example/,友情链接\r\n"
                                "b.example.com,乙网,https://me.example/b,链接\r\n";
    // The headings are the table's own column names, separated by tabs, with lines ending in LF.
    const std::string chinese = "网站名称\t网站域名\t链接关键词\t链接对象\n"
                                "甲网\ta.example.com\t友情链接\thttps://me.example/\n"
                                "乙网\tb.example.com\t链接\thttps://me.example/b\n";
    // Without a header, columns are taken in cell order: target, keyword, name, domain. The blank
    // line is passed over, and the last line is read even without a line end.
    const std::string none = "https://me.example/,友情链接,甲网,a.example.com\n"
                             "\n"
                             "https://me.example/b,链接,乙网,b.example.com";
    // Each text appears three times: plain UTF-8, UTF-8 with a byte-order mark, and converted by
    // gbk(). All three must give the same partners and differ only in the reported encoding.
    return {{"EnglishHeaderUtf8", english, "UTF-8"},
            {"EnglishHeaderUtf8Bom", "\xEF\xBB\xBF" + english, "UTF-8 with BOM"},
            {"EnglishHeaderGbk", gbk(english), "GBK/GB18030"},
            {"TableHeadingsTabsUtf8", chinese, "UTF-8"},
            {"TableHeadingsTabsBom", "\xEF\xBB\xBF" + chinese, "UTF-8 with BOM"},
            {"TableHeadingsTabsGbk", gbk(chinese), "GBK/GB18030"},
            {"NoHeaderUtf8", none, "UTF-8"},
            {"NoHeaderBom", "\xEF\xBB\xBF" + none, "UTF-8 with BOM"},
            {"NoHeaderGbk", gbk(none), "GBK/GB18030"}};
}

class SameList : public testing::TestWithParam<ListCase> {};

// A list read without problems has an empty refusal and no notes.
TEST_P(SameList, GivesTheSamePartners) {
    const PartnerList list = lm::table::readPartnerList(GetParam().bytes);
    EXPECT_EQ(list.refusal, "");
    EXPECT_EQ(list.encoding, GetParam().encoding);
    EXPECT_EQ(partnersOf(list),
              (std::vector<std::string>{"https://me.example/|友情链接|甲网|a.example.com",
                                        "https://me.example/b|链接|乙网|b.example.com"}));
    EXPECT_EQ(list.notes, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(PartnerImport, SameList, testing::ValuesIn(sameListCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartnerImport, RowsThatCannotBeKeptAreRefusedWithTheirReasonAndDomainsReduced) {
    const std::string bytes = "domain,name\n"
                              "  http://user@www.a.com:8080/path?q#x ,甲\n" // reduced
                              ",没有域名\n"                                 // refused: empty
                              "- . -,标点\n"                  // refused: punctuation only
                              "c.com,笑脸😀\n"                 // refused: outside GBK
                              "\"d.com\",\"逗号,和\n换行\"\n" // quoted comma and line break
                              "e .com,\n";                    // blank inside
    const PartnerList list = lm::table::readPartnerList(bytes);
    EXPECT_EQ(partnersOf(list), (std::vector<std::string>{"||甲|www.a.com:8080",
                                                          "||逗号,和\n换行|d.com", "|||e.com"}));
    // Three rows are refused: the empty domain, the punctuation-only domain and the name outside
    // GBK. The quoted row keeps its comma and line break.
    EXPECT_EQ(list.refused, 3);
    EXPECT_EQ(list.notes,
              (std::vector<std::string>{
                  "第 2 行：域名“  http://user@www.a.com:8080/path?q#x ”改为“www.a.com:8080”",
                  "第 3 行：域名为空，没有导入", "第 4 行：域名“-.-”里没有字母或数字，没有导入",
                  "第 5 行：网站名称含有 GBK 以外的字符“😀”(U+1F600)，表格无法保存它，没有导入",
                  "第 8 行：域名“e .com”改为“e.com”"}));
}

// Bytes of a GBK file that are not GBK at all are never guessed at.
TEST(PartnerImport, BytesThatAreNoTextAreRefusedNotMangled) {
    // The last row's bytes are not GBK text. Its character comes out as U+FFFD in the single note,
    // and only the first partner is kept.
    const PartnerList bad =
        lm::table::readPartnerList(gbk("domain,name\na.com,甲网\n") + "b.com,\x81\x20\n");
    EXPECT_EQ(partnersOf(bad), std::vector<std::string>{"||甲网|a.com"});
    ASSERT_EQ(bad.notes.size(), 1u);
    EXPECT_NE(bad.notes[0].find("U+FFFD"), std::string::npos) << bad.notes[0];

    std::string tooLong = "domain\n"; // more rows than any list may hold
    // The file has 200001 data rows after the header.
    for (int r = 0; r < 200001; ++r)
        tooLong += "a.com\n";
    const std::string utf16("\xFF\xFE"
                            "d\0o\0",
                            6);
    // Each input is refused as a whole with a non-empty refusal and no partners: bytes starting
    // with a UTF-16 byte-order mark, text containing a NUL byte, a header with no domain column,
    // and the overlong list.
    for (const std::string& bytes :
         {utf16, std::string("a\0b", 3), std::string("name,keyword\nx,y\n"), tooLong}) {
        const PartnerList refused = lm::table::readPartnerList(bytes);
        EXPECT_NE(refused.refusal, "");
        EXPECT_TRUE(refused.partners.empty());
    }
}

// How a list without a byte-order mark is read: UTF-8 as long as its bytes
// that are not UTF-8 are at most one per hundred well-formed characters of
// more than one byte (a part of a hundred counting as a hundred), else GBK.
struct EncodingCase {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::vector<std::string> partners;
    std::vector<std::string> notes;
};

std::vector<EncodingCase> encodingCases() {
    // There is one stray 0x80 byte against 14 characters of more than one byte. Those 14 count as
    // a hundred, so one stray byte is allowed and the text reads as UTF-8. Columns count
    // characters from 1: "b.com,乙" is seven characters, so 0x80 is reported at column 8.
    const std::string utf8 = "domain,name,keyword\n"
                             "a.com,甲网,友情链接\n"
                             "b.com,乙\x80网,链接\n"
                             "c.com,丙网,友情\n";
    std::string hundred = "domain,name\n"; // 100 characters of more than one byte
    for (int i = 0; i < 10; ++i)
        hundred += "h" + std::to_string(i) + ".com,一二三四五六七八九十\n";
    return {
        {"OneStrayByteInUtf8",
         utf8,
         "UTF-8",
         {"|友情链接|甲网|a.com", "|友情|丙网|c.com"},
         {"第 3 行第 8 列：字节 0x80 不是 UTF-8，读作 U+FFFD",
          "第 3 行：网站名称含有 GBK 以外的字符“\uFFFD”(U+FFFD)，表格无法保存它，没有导入"}},
        {"StrayBytesAfterABom",
         "\xEF\xBB\xBF" + utf8 + "d.com,\xFF\xFE丁\r\n",
         "UTF-8 with BOM",
         {"|友情链接|甲网|a.com", "|友情|丙网|c.com"},
         {"第 3 行第 8 列：字节 0x80 不是 UTF-8，读作 U+FFFD",
          "第 3 行：网站名称含有 GBK 以外的字符“\uFFFD”(U+FFFD)，表格无法保存它，没有导入",
          "第 5 行第 7 列：字节 0xFF 等 2 个字节不是 UTF-8，都读作 U+FFFD",
          "第 5 行：网站名称含有 GBK 以外的字符“\uFFFD”(U+FFFD)，表格无法保存它，没有导入"}},
        {"OnePerHundredIsUtf8",
         hundred + "x.com,\x80\n",
         "UTF-8",
         {},
         {"第 12 行第 7 列：字节 0x80 不是 UTF-8，读作 U+FFFD",
          "第 12 行：网站名称含有 GBK 以外的字符“\uFFFD”(U+FFFD)，表格无法保存它，没有导入"}},
        {"TwoPerHundredIsGbk", hundred + "x.com,\x80\x80\n", "GBK/GB18030", {}, {}},
        {"GbkText", gbk(utf8), "GBK/GB18030", {}, {}},
        {"AsciiWithALatin1Byte", "domain,name\nx.com,caf\xE9\n", "GBK/GB18030", {}, {}},
    };
}

// Prints only the case name, so binary list bytes are not dumped into the test output.
void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << c.name;
}

class ListEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(ListEncoding, IsDecidedByTheBytesThatAreNotUtf8) {
    const EncodingCase& c = GetParam();
    const PartnerList list = lm::table::readPartnerList(c.bytes);
    EXPECT_EQ(list.encoding, c.encoding);
    // The GBK cases leave partners empty, so only their encoding is compared, not their notes.
    if (c.partners.empty()) return; // only the encoding is the point
    EXPECT_EQ(partnersOf(list), c.partners);
    EXPECT_EQ(list.notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(PartnerImport, ListEncoding, testing::ValuesIn(encodingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 癆 and 癮 are B0 41 and B0 61 in GBK: their second bytes differ as "A"
// and "a" do, yet they are different characters and different domains.
TEST(PartnerImport, DuplicatesFoldTheCaseOfAsciiLettersNeverBytesOfAChineseCharacter) {
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    table.setCellText(1, lm::table::col::Domain, gbk("WWW.癆.com"));
    const auto list = lm::table::readPartnerList("domain\n"
                                                 "www.癆.COM\n"
                                                 "www.癮.com\n"
                                                 "癆.cn\n"
                                                 "癮.cn\n"
                                                 "癮.CN\n");
    const lm::table::ImportOutcome outcome = lm::table::importPartners(table, list);
    EXPECT_EQ(outcome.notes,
              (std::vector<std::string>{"第 2 行：域名“www.癆.COM”已在表格第 1 行，跳过",
                                        "第 6 行：域名“癮.CN”已在第 5 行，跳过"}));
    ASSERT_EQ(table.rowCount(), 5);
    EXPECT_EQ(table.cellText(2, lm::table::col::Domain), gbk("www.癮.com"));
    EXPECT_EQ(table.cellText(3, lm::table::col::Domain), gbk("癆.cn"));
    EXPECT_EQ(table.cellText(4, lm::table::col::Domain), gbk("癮.cn"));
}

TEST(PartnerImport, DuplicatesOfTheTableAndOfTheListAreSkippedOthersAppendedInOrder) {
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    table.setCellText(1, lm::table::col::Domain, "A.com");
    const auto list = lm::table::readPartnerList("domain,name\n"
                                                 "a.COM,dup of the table\n"
                                                 "b.com,first\n"
                                                 "http://b.com/,dup of line 3\n"
                                                 "c.com,second\n");
    const lm::table::ImportOutcome outcome = lm::table::importPartners(table, list);
    EXPECT_EQ(outcome.added, 2);
    EXPECT_EQ(outcome.skipped, 2);
    EXPECT_EQ(outcome.summary(), "导入 2 行，跳过 2 行");
    EXPECT_EQ(outcome.notes, (std::vector<std::string>{"第 4 行：域名“http://b.com/”改为“b.com”",
                                                       "第 2 行：域名“a.COM”已在表格第 1 行，跳过",
                                                       "第 4 行：域名“b.com”已在第 3 行，跳过"}));
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.cellText(2, 0), "2");
    EXPECT_EQ(table.cellText(2, lm::table::col::SiteName), "first");
    EXPECT_EQ(table.cellText(3, 0), "3");
    EXPECT_EQ(table.cellText(3, lm::table::col::Domain), "c.com");
}

TEST(PartnerImport, DomainsAreReducedToHostAndPort) {
    // The cases cover a scheme in capitals, a leading "//", queries, fragments, backslash paths
    // and credentials, which are all cut down to host and port. A bracketed address keeps its
    // port, and blanks alone reduce to an empty domain.
    const std::pair<const char*, const char*> cases[] = {
        {"www.a.com", "www.a.com"},    {" HTTPS://www.a.com/ ", "www.a.com"},
        {"//a.com:81/x", "a.com:81"},  {"a.com?x=1", "a.com"},
        {"a.com#top", "a.com"},        {"a.com\\x", "a.com"},
        {"ftp://u:p@a.com", "a.com"},  {"\xE3\x80\x80中文.com\xE3\x80\x80", "中文.com"},
        {"[::1]:8080/", "[::1]:8080"}, {"   ", ""},
    };
    // The written form is streamed with each failure, so the message names the failing case.
    for (const auto& [written, reduced] : cases)
        EXPECT_EQ(lm::table::reduceDomain(written), reduced) << written;
}

} // namespace
