// linkmonitor --import and --print --bom as processes over real files.
#include "app/data_folder.h"
#include "support/files.h"
#include "support/installed_program.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lm::testsupport;
using lm::text::gbk;

// The program with a table of one partner, a.com.
struct ImportSetup {
    InstalledProgram program;
    std::filesystem::path table = program.data / "data.txt";
    std::filesystem::path errors = program.dir / "errors.txt";

    ImportSetup() {
        lm::table::LinkTable t;
        t.applyColumnLayout();
        t.appendPartnerRow();
        t.setCellText(1, lm::table::col::Domain, "a.com");
        t.setCellText(1, lm::table::col::SiteName, gbk("甲网"));
        EXPECT_TRUE(t.save(table));
    }

    // Run from the program's folder with a relative FILE.
    ProcessResult run(const std::string& arguments) {
        return runProcess("cd '" + program.dir.path().string() + "' && ./linkmonitor " + arguments +
                          " 2>'" + errors.string() + "'");
    }
    std::string errorText() const { return readFile(errors); }
};

TEST(ImportProgram, AppendsSkipsDuplicatesReducesAddressesAndRefusesTextsOutsideGbk) {
    ImportSetup s;
    // GBK bytes, the table's headings, tabs.
    writeFile(s.program.dir / "list.txt", gbk("网站域名\t网站名称\t链接关键词\n"
                                              "http://b.com/index.html\t乙网\t友情\n"
                                              "A.com\t重复\t\n"
                                              "c.com\t丙网\t\n") +
                                              "d.com\t\x80\xFF\n");
    const ProcessResult r = s.run("--import list.txt");
    EXPECT_EQ(r.exitCode, 0) << s.errorText();
    EXPECT_EQ(r.out, "");
    const std::string errors = s.errorText();
    for (const char* said :
         {"list.txt: 第 2 行：域名“http://b.com/index.html”改为“b.com”",
          "list.txt: 第 3 行：域名“A.com”已在表格第 1 行，跳过",
          "list.txt: 第 5 行：网站名称含有 GBK 以外的字符", "linkmonitor: 导入 2 行，跳过 2 行\n"})
        EXPECT_NE(errors.find(said), std::string::npos) << said << "\n" << errors;
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(s.table));
    ASSERT_EQ(saved.rowCount(), 4);
    EXPECT_EQ(saved.cellText(2, lm::table::col::Domain), "b.com");
    EXPECT_EQ(saved.cellText(2, lm::table::col::SiteName), gbk("乙网"));
    EXPECT_EQ(saved.cellText(2, lm::table::col::Keyword), gbk("友情"));
    EXPECT_EQ(saved.cellText(3, 0), "3");
    EXPECT_EQ(saved.cellText(3, lm::table::col::Domain), "c.com");
}

// A UTF-8 list in which one byte is not UTF-8 stays UTF-8: that byte is
// named and its row refused, and every other Chinese text arrives whole.
// 癆 and 癮 (B0 41, B0 61 in GBK) are two domains, not one in two cases.
TEST(ImportProgram, OneStrayByteCostsOnlyItsRowAndChineseDomainsStayApart) {
    ImportSetup s;
    writeFile(s.program.dir / "list.csv", "domain,name,keyword\n"
                                          "癆.cn,乙网,友情链接\n"
                                          "癮.cn,丙网,链接\n"
                                          "d.com,丁\xC0网,链接\n");
    const ProcessResult r = s.run("--import list.csv");
    EXPECT_EQ(r.exitCode, 0) << s.errorText();
    const std::string errors = s.errorText();
    for (const char* said :
         {"list.csv: 第 4 行第 8 列：字节 0xC0 不是 UTF-8，读作 U+FFFD",
          "list.csv: 第 4 行：网站名称含有 GBK 以外的字符", "linkmonitor: 导入 2 行，跳过 1 行\n"})
        EXPECT_NE(errors.find(said), std::string::npos) << said << "\n" << errors;
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(s.table));
    ASSERT_EQ(saved.rowCount(), 4);
    EXPECT_EQ(saved.cellText(2, lm::table::col::Domain), gbk("癆.cn"));
    EXPECT_EQ(saved.cellText(2, lm::table::col::SiteName), gbk("乙网"));
    EXPECT_EQ(saved.cellText(2, lm::table::col::Keyword), gbk("友情链接"));
    EXPECT_EQ(saved.cellText(3, lm::table::col::Domain), gbk("癮.cn"));
    EXPECT_EQ(saved.cellText(3, lm::table::col::SiteName), gbk("丙网"));
}

// A file that cannot be read, or is not a partner list, or a folder another
// program owns: the table file keeps its bytes.
TEST(ImportProgram, OnEveryErrorNothingChanges) {
    ImportSetup s;
    const std::string before = readFile(s.table);
    writeFile(s.program.dir / "utf16.csv", std::string("\xFF\xFE"
                                                       "d\0o\0",
                                                       6));
    writeFile(s.program.dir / "list.csv", "domain\nz.com\n");
    std::filesystem::create_directory(s.program.dir / "folder.csv");
    struct Case {
        const char* arguments;
        int exitCode;
        const char* said;
    } cases[] = {{"--import missing.csv", 5, "cannot import"},
                 {"--import folder.csv", 5, "cannot import"},
                 {"--import utf16.csv", 5,
                  "utf16.csv：这是 UTF-16 文本；请另存为 UTF-8 或 GBK 的 CSV；表格没有改动\n"},
                 {"--import", 64, "needs a file"}};
    for (const Case& c : cases) {
        const ProcessResult r = s.run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(s.errorText().find(c.said), std::string::npos) << s.errorText();
        EXPECT_EQ(readFile(s.table), before) << c.arguments;
    }
    lm::app::DataFolderLock owner;
    ASSERT_EQ(owner.take(s.program.data), lm::app::DataFolderLock::Result::Held);
    const ProcessResult held = s.run("--import list.csv");
    EXPECT_EQ(held.exitCode, 2);
    EXPECT_NE(s.errorText().find("另一个程序正在使用数据文件夹"), std::string::npos);
    EXPECT_EQ(readFile(s.table), before);
}

// Python's csv module, as a spreadsheet would, reads the Chinese back.
TEST(ImportProgram, PrintWithBomIsReadBackByPythonsCsv) {
    ImportSetup s;
    const ProcessResult plain = s.run("--print");
    const ProcessResult withBom = s.run("--print --bom > bom.csv; cat bom.csv");
    EXPECT_EQ(withBom.exitCode, 0);
    EXPECT_EQ(withBom.out, "\xEF\xBB\xBF" + plain.out);
    const ProcessResult python =
        runProcess("cd '" + s.program.dir.path().string() +
                   "' && python3 -c \"import csv; r = list(csv.reader(open('bom.csv', "
                   "encoding='utf-8-sig', newline=''))); print(r[0][4], r[1][3], r[1][4])\"");
    EXPECT_EQ(python.out, "网站域名 甲网 a.com\n");
    EXPECT_EQ(s.run("--report --bom").exitCode, 64); // a usage error
}

// Cells with a tab and a line break print in quoted fields and import back
// byte for byte; a control character that could drive a terminal prints as
// U+FFFD and never as it is.
TEST(ImportProgram, PrintedCellsWithTabsAndLineBreaksImportAsTheyAre) {
    ImportSetup s;
    {
        lm::table::LinkTable t;
        ASSERT_TRUE(t.load(s.table));
        t.appendPartnerRow();
        t.setCellText(2, lm::table::col::Domain, "b.com");
        t.setCellText(2, lm::table::col::SiteName, gbk("乙\t网\r\n第二行"));
        t.appendPartnerRow();
        t.setCellText(3, lm::table::col::Domain, "c.com");
        t.setCellText(3, lm::table::col::SiteName, gbk("丙\x1b[2J网"));
        ASSERT_TRUE(t.save(s.table));
    }
    const ProcessResult printed = s.run("--print > printed.csv; cat printed.csv");
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_NE(printed.out.find(",\"乙\t网\r\n第二行\",b.com,"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find(",丙\xEF\xBF\xBD[2J网,c.com,"), std::string::npos) << printed.out;
    EXPECT_EQ(printed.out.find('\x1b'), std::string::npos);

    ImportSetup other;
    std::filesystem::copy_file(s.program.dir / "printed.csv", other.program.dir / "printed.csv");
    EXPECT_EQ(other.run("--import printed.csv").exitCode, 0) << other.errorText();
    lm::table::LinkTable imported;
    ASSERT_TRUE(imported.load(other.table));
    ASSERT_GE(imported.rowCount(), 3) << other.errorText();
    EXPECT_EQ(imported.cellText(2, lm::table::col::Domain), "b.com");
    EXPECT_EQ(imported.cellText(2, lm::table::col::SiteName), gbk("乙\t网\r\n第二行"));
}

} // namespace
