// linkmonitor --update-all as a process against the fake web.
#include "support/fake_web.h"
#include "support/installed_program.h"
#include "support/partner_sites.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lm::testsupport;

// The program, its engines pointed at the fake web, and a table file of
// partner rows (0 stands for a blank row).
struct Installation {
    FakeWeb web;
    InstalledProgram program;

    explicit Installation(std::initializer_list<int> partners) {
        const std::string a = web.server().authority();
        std::ofstream(program.data / "engines.txt")
            << "# the fake web\nbaidu=" << a << "\ngoogle=" << a << "\nsoso=" << a
            << "\nyahoo=" << a << "\n";
        lm::table::LinkTable table;
        for (int k : partners) {
            table.appendRow(std::to_string(table.rowCount()));
            if (k == 0) continue;
            PartnerSite(k).serve(web);
            PartnerSite(k).fillRow(table, table.rowCount() - 1, web);
        }
        table.save(program.data / "data.txt");
    }

    // Standard output of the run; standard error goes to `errors`.
    ProcessResult updateAll() {
        return runProcess("cd / && '" + program.exe.string() + "' --update-all 2>'" +
                          errors.string() + "'");
    }
    std::filesystem::path errors = program.dir / "errors.txt";
};

TEST(UpdateAllProgram, UpdatesEveryRowSavesAndReportsOnTheConsole) {
    Installation install({1, 0});
    std::ofstream(install.program.data / "mirtal.txt") << "0\r\n";

    const ProcessResult r = install.updateAll();

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "软件启动完成！\n友情外链认证中\n百度收录更新中\n百度快照更新中\n谷歌收录更新中\n"
              "搜搜收录更新中\n雅虎外链更新中\n更新第 1 行\n更新第 2 行\n全部更新完成\n");
    EXPECT_EQ(lm::table::readWholeFile(install.errors),
              "空白行提示: 有空白行，请删除无用的空白行！\n");
    EXPECT_EQ(install.web.targets(), PartnerSite(1).requests(install.web));
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(install.program.data / "data.txt"));
    EXPECT_EQ(resultCells(saved, 1), PartnerSite(1).results());
}

// Three pages that give no answer: the partner refuses the connection, the
// index engine closes it without a word, and the name of another engine does
// not resolve. Those checks keep the cells of the run before and say which
// address failed; the others go on; the exit code tells a scheduled run.
TEST(UpdateAllProgram, PagesWithoutAnswerKeepTheirCellsAndExitWithFour) {
    Installation install({});
    FakeWeb& web = install.web;
    const std::string a = web.server().authority();
    std::ofstream(install.program.data / "engines.txt")
        << "baidu=" << a << "\ngoogle=nothing.invalid\nsoso=" << a << "\nyahoo=" << a << "\n";
    const std::string refused = "127.0.0.1:1";
    web.serveReply(baiduTarget(refused), HttpReply::rawBytes(""));
    web.serve(sosoTarget(refused), "搜索到约42项结果");
    lm::table::LinkTable table;
    table.appendRow("1");
    PartnerSite(1).fillRow(table, 1, web);
    table.setCellText(1, lm::table::col::Domain, refused);
    for (int column : {5, 6, 7, 8, 9, 10, 11})
        table.setCellText(1, column, "earlier(7)");
    ASSERT_TRUE(table.save(install.program.data / "data.txt"));

    const ProcessResult r = install.updateAll();

    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.out, "软件启动完成！\n"
                     "友情外链认证中\n无法获取网页 http://127.0.0.1:1/\n"
                     "百度收录更新中\n无法获取网页 http://" +
                         a +
                         "/baidu?word=site%3A127.0.0.1:1\n"
                         "百度快照更新中\n无法获取网页 http://" +
                         a +
                         "/baidu?word=site%3A127.0.0.1:1\n"
                         "谷歌收录更新中\n无法获取网页 "
                         "http://nothing.invalid/search?&oe=gb2312&hl=zh-CN&q=site%3A127.0.0.1:1\n"
                         "搜搜收录更新中\n雅虎外链更新中\n更新第 1 行\n全部更新完成\n");
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(install.program.data / "data.txt"));
    EXPECT_EQ(resultCells(saved, 1),
              (std::vector<std::pair<int, std::string>>{{5, "earlier(7)"},
                                                        {6, "earlier(7)"},
                                                        {7, "earlier(7)"},
                                                        {8, "earlier(7)"},
                                                        {9, "42(42)"},
                                                        {10, "0"},
                                                        {11, "earlier(7)"}}));
}

TEST(UpdateAllProgram, EmptyTableEndsAtOnceWithSuccess) {
    Installation install({});
    std::filesystem::remove(install.program.data / "data.txt");
    const ProcessResult r = install.updateAll();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "软件启动完成！\n全部更新完成\n");
    EXPECT_FALSE(std::filesystem::exists(install.program.data / "data.txt"));
}

TEST(UpdateAllProgram, FailsWhenTheTableCannotBeSaved) {
    Installation install({0});
    // A folder in the way of the save's temporary file, which start-up
    // cannot clear, makes every save fail.
    const auto blocker = lm::table::temporaryPathFor(install.program.data / "data.txt");
    std::filesystem::create_directories(blocker / "inside");

    const ProcessResult r = install.updateAll();

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "软件启动完成！\n更新第 1 行\n全部更新完成\n");
}

} // namespace
