// linkmonitor --update-all as a process against the fake web.
#include "app/data_folder.h"
#include "history/check_store.h"
#include "support/compressed.h"
#include "support/fake_web.h"
#include "support/installed_program.h"
#include "support/partner_sites.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

using lm::testsupport::compressed;

namespace {

using namespace lm::testsupport;

// The program, its engines pointed at the fake web, and a table file of
// partner rows (0 stands for a blank row).
struct Installation {
    FakeWeb web;
    InstalledProgram program;

    explicit Installation(std::initializer_list<int> partners) {
        web.writeEnginesFile(program.data);
        lm::table::LinkTable table;
        for (int k : partners) {
            table.appendPartnerRow();
            if (k == 0) continue;
            PartnerSite(k).serve(web);
            PartnerSite(k).fillRow(table, table.rowCount() - 1, web);
        }
        EXPECT_TRUE(table.save(program.data / "data.txt"));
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
    table.appendPartnerRow();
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
    // With standard output thrown away, as a crontab line does, standard
    // error still names every check that got no answer.
    const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
    for (const std::string& line :
         {std::string("linkmonitor: 序列 1 127.0.0.1:1: backlink got no answer from "
                      "http://127.0.0.1:1/ (refused)\n"),
          "linkmonitor: 序列 1 127.0.0.1:1: baidu got no answer from http://" + a +
              "/baidu?word=site%3A127.0.0.1:1 (other)\n",
          "linkmonitor: 序列 1 127.0.0.1:1: snapshot got no answer from http://" + a +
              "/baidu?word=site%3A127.0.0.1:1 (other)\n",
          std::string("linkmonitor: 序列 1 127.0.0.1:1: google got no answer from "
                      "http://nothing.invalid/search?&oe=gb2312&hl=zh-CN&q=site%3A127.0.0.1:1 "
                      "(name_not_resolved)\n")})
        EXPECT_NE(errors.find(line), std::string::npos) << line << errors;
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

// A new user's first run: one partner answers 403 with a challenge page,
// another serves an image as its home page. Neither is a lost link nor a
// page without answer (exit code 0), but standard error says both, as the
// window's balloon does; a second run with nothing new says nothing. Once
// the first row is deleted the others keep their headings (the window's 序列
// column), and every line for a person names a row by it, with its position
// where the two differ; the CSV keeps `row` and adds `seq`.
TEST(UpdateAllProgram, FirstRunSaysWhatBlocksTheProgramOnceAndNamesRowsAsTheWindowDoes) {
    Installation install({1, 2, 3, 4});
    std::ofstream(install.program.data / "mirtal.txt") << "0\r\n";
    FakeWeb& web = install.web;
    web.serveReply(partnerTarget("p2"),
                   HttpReply::page("<html><head><title>请稍候</title></head><body>"
                                   "<p>正在检查您的浏览器，请开启脚本后刷新。</p></body></html>",
                                   403));
    HttpReply image = HttpReply::page("\x89PNG\r\n\x1a\n");
    image.headers = {{"Content-Type", "image/png"}};
    web.serveReply(partnerTarget("p3"), image);
    const auto errors = [&] { return lm::table::readWholeFile(install.errors).value_or(""); };

    EXPECT_EQ(install.updateAll().exitCode, 0);
    EXPECT_EQ(errors(), "linkmonitor: 序列 2 " + web.domain("p2") +
                            ": blocked (the site answered HTTP 403 with no page for the program "
                            "to read)\n"
                            "linkmonitor: 序列 3 " +
                            web.domain("p3") + ": not_html (the page is image/png, not HTML)\n");

    EXPECT_EQ(install.updateAll().exitCode, 0);
    EXPECT_EQ(errors(), "") << "a standing state is said once, when it begins";

    lm::table::LinkTable table;
    ASSERT_TRUE(table.load(install.program.data / "data.txt"));
    ASSERT_TRUE(table.deleteRow(1));
    ASSERT_TRUE(table.save(install.program.data / "data.txt"));
    web.serve(partnerTarget("p4"), "<a href=\"http://other.example/\">其他</a>\n<p>没有了</p>");
    EXPECT_EQ(install.updateAll().exitCode, 3);
    EXPECT_EQ(errors(), "linkmonitor: 序列 4（第 3 行） " + web.domain("p4") +
                            ": link_lost (linked -> not_linked)\n");
    const ProcessResult changes =
        runProcess("'" + install.program.exe.string() + "' --changes 2>/dev/null");
    // --changes lists every change, the page blocked twice running too.
    EXPECT_EQ(changes.out, "row,domain,change,before,after,seq\r\n1," + web.domain("p2") +
                               ",not_fetched_twice,blocked,blocked,2\r\n3," + web.domain("p4") +
                               ",link_lost,linked,not_linked,4\r\n");
    const ProcessResult json =
        runProcess("'" + install.program.exe.string() + "' --report --json 2>/dev/null");
    EXPECT_NE(json.out.find("{\"row\":3,\"domain\":\"" + web.domain("p4") + "\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(",\"seq\":\"4\"}\n"), std::string::npos) << json.out;
}

// SIGTERM in the middle of a 20-row run: the run ends after the check under
// way, saves, keeps the records of the rows it updated, says so last and
// exits with 143; the rows after it keep their empty cells.
TEST(UpdateAllProgram, SigtermStopsAfterTheCheckUnderWaySavedAndRecorded) {
    Installation install({});
    for (int k = 1; k <= 20; ++k) {
        lm::table::LinkTable table;
        ASSERT_TRUE(table.load(install.program.data / "data.txt"));
        table.appendPartnerRow();
        PartnerSite(k).serve(install.web);
        PartnerSite(k).fillRow(table, k, install.web);
        ASSERT_TRUE(table.save(install.program.data / "data.txt"));
    }
    std::ofstream(install.program.data / "mirtal.txt") << "300\r\n";
    const auto out = install.program.dir / "out.txt";
    const ProcessResult r = runProcess(
        "cd / && '" + install.program.exe.string() + "' --update-all >'" + out.string() + "' 2>'" +
        install.errors.string() + "' & pid=$!; for i in $(seq 1 400); do grep -q '" +
        "更新第 2 行' '" + out.string() +
        "' && break; sleep 0.05; done; kill -TERM $pid; "
        "wait $pid; echo $?");
    EXPECT_EQ(r.out, "143\n") << lm::table::readWholeFile(install.errors).value_or("");
    const std::string said = lm::table::readWholeFile(out).value_or("");
    EXPECT_TRUE(said.ends_with("已停止更新\n")) << said;
    EXPECT_EQ(said.find("全部更新完成"), std::string::npos);
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(install.program.data / "data.txt"));
    ASSERT_EQ(saved.rowCount(), 21);
    EXPECT_EQ(resultCells(saved, 1), PartnerSite(1).results());
    for (int row = 5; row <= 20; ++row)
        for (int column = 5; column <= 11; ++column)
            EXPECT_EQ(saved.cellText(row, column), "") << row << "," << column;
    const auto history = [&](int k) {
        return runProcess("'" + install.program.exe.string() + "' --history " +
                          install.web.domain(PartnerSite(k).name) + " 2>/dev/null")
            .out;
    };
    EXPECT_NE(history(2).find(install.web.domain(PartnerSite(2).name)), std::string::npos);
    EXPECT_EQ(history(20).find(install.web.domain(PartnerSite(20).name)), std::string::npos);
}

// A timer stops a run with SIGTERM during a slow page, after the run found
// that a partner lost its link: the summary still names the loss, and the
// exit code is 3, which comes before 143 in the order of the exit codes.
TEST(UpdateAllProgram, LossFoundBeforeSigtermStillSaidAndExitsWithThree) {
    Installation install({1, 2});
    const PartnerSite lost(1), slow(2);
    ASSERT_EQ(install.updateAll().exitCode, 0);
    install.web.serve(partnerTarget(lost.name), "<a href=\"http://other.example/\">其他</a>");
    HttpReply dripping = HttpReply::page(lm::text::gbk(PartnerSite::HomePage));
    dripping.pieceSize = 8;
    dripping.pause = std::chrono::milliseconds(100); // about two seconds for the page
    install.web.serveReply(partnerTarget(slow.name), dripping);
    const auto out = install.program.dir / "out.txt";

    const ProcessResult r = runProcess(
        "cd / && '" + install.program.exe.string() + "' --update-all >'" + out.string() + "' 2>'" +
        install.errors.string() + "' & pid=$!; for i in $(seq 1 400); do grep -q '" +
        "更新第 1 行' '" + out.string() + "' && break; sleep 0.05; done; sleep 0.3; " +
        "kill -TERM $pid; wait $pid; echo $?");

    const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
    EXPECT_EQ(r.out, "3\n") << errors;
    EXPECT_TRUE(lm::table::readWholeFile(out).value_or("").ends_with("已停止更新\n"));
    EXPECT_NE(errors.find("linkmonitor: 序列 1 " + install.web.domain(lost.name) +
                          ": link_lost (linked -> not_linked)\n"),
              std::string::npos)
        << errors;
}

// A window (or another run) owns the data folder: this run changes nothing,
// sends nothing, and says why.
TEST(UpdateAllProgram, SecondProgramOnTheFolderChangesNothingAndExitsWithTwo) {
    Installation install({1});
    const auto table = install.program.data / "data.txt";
    const auto before = lm::table::readWholeFile(table);
    lm::app::DataFolderLock owner;
    ASSERT_EQ(owner.take(install.program.data), lm::app::DataFolderLock::Result::Held);

    const ProcessResult r = install.updateAll();

    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lm::table::readWholeFile(install.errors),
              "linkmonitor: 另一个程序正在使用数据文件夹：" + install.program.data.string() + "\n");
    EXPECT_EQ(lm::table::readWholeFile(table), before);
    EXPECT_FALSE(std::filesystem::exists(install.program.data / "data_bak.txt"));
    EXPECT_TRUE(install.web.targets().empty());
}

// A data folder the user may not write: start-up says so, and the failed
// saves name the file and the system's reason.
TEST(UpdateAllProgram, UnwritableDataFolderIsReportedWithTheReason) {
    Installation install({0});
    namespace fs = std::filesystem;
    const auto& p = install.program;
    fs::permissions(p.dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    fs::permissions(p.data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // The superuser writes anywhere; run as nobody instead.
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

    const ProcessResult r = runProcess("cd / && " + asUser + "'" + p.exe.string() +
                                       "' --update-all 2>'" + install.errors.string() + "'");
    fs::permissions(p.data, fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "软件启动完成！\n更新第 1 行\n全部更新完成\n");
    const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
    EXPECT_NE(errors.find("linkmonitor: the data folder " + p.data.string() +
                          " cannot be written, so no change will be saved: Permission denied\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("linkmonitor: the table could not be saved to " +
                          (p.data / "data.txt").string() + ": Permission denied\n"),
              std::string::npos)
        << errors;
}

// A scheduled run tells its owner when a partner drops the link: the run that
// finds it gone exits with 3 and names the partner; the next, with nothing
// changed, exits with 0. The partner's history holds all three checks.
TEST(UpdateAllProgram, ALostLinkExitsWithThreeOnceAndTheHistoryKeepsEveryCheck) {
    Installation install({1});
    const PartnerSite partner(1);
    const std::string domain = install.web.domain(partner.name);

    EXPECT_EQ(install.updateAll().exitCode, 0);
    install.web.serve(partnerTarget(partner.name),
                      "<a href=\"http://other.example/\">其他</a>\n<p>没有了</p>");
    const ProcessResult lost = install.updateAll();
    EXPECT_EQ(lost.exitCode, 3);
    EXPECT_NE(lm::table::readWholeFile(install.errors)
                  .value_or("")
                  .find("linkmonitor: 序列 1 " + domain + ": link_lost (linked -> not_linked)\n"),
              std::string::npos)
        << lm::table::readWholeFile(install.errors).value_or("");
    const ProcessResult again = install.updateAll();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(lm::table::readWholeFile(install.errors), "");

    const ProcessResult changes =
        runProcess("'" + install.program.exe.string() + "' --changes 2>/dev/null");
    EXPECT_EQ(changes.out,
              "row,domain,change,before,after,seq\r\n"); // the latest update changed nothing

    const ProcessResult history =
        runProcess("'" + install.program.exe.string() + "' --history '" + domain + "' 2>/dev/null");
    EXPECT_EQ(history.exitCode, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = history.out.find("\r\n", at)) != std::string::npos;
         at = end + 2)
        lines.push_back(history.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << history.out;
    EXPECT_EQ(lines[0].substr(0, 30), "domain,target,keyword,verdict,");
    EXPECT_NE(lines[1].find(",linked,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",not_linked,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",not_linked,"), std::string::npos) << lines[3];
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

// The installed program, from cron: a run with nothing to report prints
// nothing on standard error (the data folder is named only when created),
// and a page that gives no answer is named there even with standard output
// thrown away.
TEST(UpdateAllProgram, InstalledRunWithNothingToReportIsSilentOnStandardError) {
    FakeWeb web;
    TempDir home;
    const std::filesystem::path data = home / "xdg/linkmonitor/data";
    std::filesystem::create_directories(data);
    web.writeEnginesFile(data);
    lm::table::LinkTable table;
    table.appendPartnerRow();
    PartnerSite(1).serve(web);
    PartnerSite(1).fillRow(table, 1, web);
    ASSERT_TRUE(table.save(data / "data.txt"));
    const std::string run =
        "cd / && env XDG_DATA_HOME='" + (home / "xdg").string() + "' '" +
        (std::filesystem::path(LM_TEST_PREFIX) / "usr/bin/linkmonitor").string() +
        "' --update-all >/dev/null 2>'" + (home / "errors.txt").string() + "'";

    EXPECT_EQ(runProcess(run).exitCode, 0);
    EXPECT_EQ(lm::table::readWholeFile(home / "errors.txt"), "");

    table.setCellText(1, lm::table::col::Domain, "127.0.0.1:1");
    ASSERT_TRUE(table.save(data / "data.txt"));
    EXPECT_EQ(runProcess(run).exitCode, 4);
    EXPECT_NE(lm::table::readWholeFile(home / "errors.txt")
                  .value_or("")
                  .find("linkmonitor: 序列 1 127.0.0.1:1: backlink got no answer from "
                        "http://127.0.0.1:1/ (refused)\n"),
              std::string::npos)
        << lm::table::readWholeFile(home / "errors.txt").value_or("");
}

// The forms people write in engines.txt: a comment after the host, the
// scheme before it, an IPv6 address in brackets (nothing listens on [::1]:1,
// so that engine's page gives no answer, which shows the line was used). A
// line that names no engine is named on standard error and the status line
// before any engine is asked.
TEST(UpdateAllProgram, EnginesFileTakesTheUsualFormsAndNamesWhatItCannotUse) {
    Installation install({1});
    const std::string a = install.web.server().authority();
    std::ofstream(install.program.data / "engines.txt")
        << "baidu=" << a << "   # the test engine\ngoogle=http://" << a
        << "/\nsoso=[::1]:1\nyahoo=" << a << "\nbing=" << a << "\n";

    const ProcessResult r = install.updateAll();

    EXPECT_EQ(r.exitCode, 4);
    const std::string domain = install.web.domain(PartnerSite(1).name);
    EXPECT_TRUE(
        r.out.starts_with("软件启动完成！（engines.txt 第 5 行无法使用）\n友情外链认证中\n"))
        << r.out;
    EXPECT_NE(r.out.find("无法获取网页 http://[::1]:1" + sosoTarget(domain) + "\n"),
              std::string::npos)
        << r.out;
    const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
    EXPECT_TRUE(errors.starts_with("linkmonitor: line 5 of " +
                                   (install.program.data / "engines.txt").string() +
                                   " names no engine host and is not used: bing=" + a + "\n"))
        << errors;
    const auto targets = install.web.targets();
    for (const std::string& target :
         {baiduTarget(domain), googleTarget(domain), yahooTarget(domain)})
        EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;
}

// Behind a proxy the environment names: the partner, whose name resolves
// nowhere, is reached through the proxy (the fake web, answering the
// absolute-form request line), and the engines, which no_proxy names, are
// asked directly.
TEST(UpdateAllProgram, ReachesPartnersThroughTheProxyOfTheEnvironment) {
    Installation install({});
    FakeWeb& web = install.web;
    web.serve("http://partner.invalid/", PartnerSite::HomePage);
    lm::table::LinkTable table;
    table.appendPartnerRow();
    PartnerSite(1).fillRow(table, 1, web);
    table.setCellText(1, lm::table::col::Domain, "partner.invalid");
    ASSERT_TRUE(table.save(install.program.data / "data.txt"));

    const ProcessResult r = runProcess("cd / && env http_proxy=" + web.server().url("") +
                                       " NO_PROXY=127.0.0.1 '" + install.program.exe.string() +
                                       "' --update-all 2>'" + install.errors.string() + "'");

    EXPECT_EQ(r.exitCode, 0) << r.out << lm::table::readWholeFile(install.errors).value_or("");
    const auto targets = web.targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0], "http://partner.invalid/");
    EXPECT_EQ(targets[1], baiduTarget("partner.invalid"));
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(install.program.data / "data.txt"));
    EXPECT_EQ(lm::text::toUtf8(saved.cellText(1, lm::table::col::Backlink)), "正常");
}

// The site's navigation: more links than a challenge page has.
const std::string SiteNavigation = "<p><a href=\"/\">首页</a> <a href=\"/products\">产品</a> "
                                   "<a href=\"/news\">新闻</a> <a href=\"/about\">关于</a></p>";

// Two runs: the partner's page with the link, then another page in its
// place. A challenge shown instead of the page, whatever its title, says
// nothing of the link; the site's own page without it is a loss, whatever
// its title says.
TEST(UpdateAllProgram, ChallengeIsNoLossAndAPageWithoutTheLinkIsOneWhateverItsTitle) {
    struct Case {
        const char* name;
        std::string page;
        int exitCode;
        bool lost;
    };
    const Case cases[] = {
        {"slider challenge",
         "<meta charset=gbk><title>访问提示</title><p>请拖动滑块完成验证</p>"
         "<form action=\"/verify\"><input name=\"captcha_code\"></form>",
         0, false},
        {"security equipment maker",
         "<meta charset=gbk><title>安全检查设备有限公司</title>" + SiteNavigation +
             "<p>安检门、X光机与安全检查设备。</p>",
         3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation install({1});
        const PartnerSite partner(1);
        ASSERT_EQ(install.updateAll().exitCode, 0);
        install.web.serve(partnerTarget(partner.name), c.page);

        const ProcessResult second = install.updateAll();

        const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
        EXPECT_EQ(second.exitCode, c.exitCode) << errors;
        EXPECT_EQ(errors.find("linkmonitor: 序列 1 " + install.web.domain(partner.name) +
                              ": link_lost (linked -> not_linked)\n") != std::string::npos,
                  c.lost)
            << errors;
    }
}

// A page that a browser cannot decode is no page without the link: a gzip
// body cut short (Content-Length sent and met), and a page labelled gzip
// that is not. Neither run reports a loss; the store keeps why the page was
// not read.
TEST(UpdateAllProgram, CompressedBodyThatDoesNotDecodeIsNoLoss) {
    Installation install({1});
    const PartnerSite partner(1);
    const std::string domain = install.web.domain(partner.name);
    ASSERT_EQ(install.updateAll().exitCode, 0);
    // Text that does not compress before the link, so that half the body
    // decodes to a page without it.
    std::string filler;
    for (unsigned state = 7; filler.size() < 8000;) {
        state = state * 1103515245u + 12345u;
        filler += static_cast<char>('a' + (state >> 16) % 26);
    }
    const std::string page =
        lm::text::gbk("<p>" + filler + "</p>" + SiteNavigation + PartnerSite::HomePage);
    const std::string gzip = compressed(page);

    // The backlink cell is what the check reads in the bytes received: the
    // link code in the plain bytes, none in the compressed ones.
    const std::pair<std::string, const char*> bodies[] = {
        {gzip.substr(0, gzip.size() / 2), "没有链接"}, {page, "正常"}};
    for (const auto& [body, backlinkCell] : bodies) {
        HttpReply reply = HttpReply::page(body);
        reply.header("Content-Encoding", "gzip");
        install.web.serveReply(partnerTarget(partner.name), reply);

        const ProcessResult r = install.updateAll();

        const std::string errors = lm::table::readWholeFile(install.errors).value_or("");
        EXPECT_NE(r.exitCode, 3) << errors;
        EXPECT_EQ(errors.find("link_lost"), std::string::npos) << errors;
        const auto store =
            lm::history::CheckStore::openForReading(install.program.data / "checks.sqlite");
        ASSERT_TRUE(store.store) << store.notice;
        const auto latest = store.store->latest(domain, "mysite.example", "我的关键词");
        ASSERT_TRUE(latest && latest->audit);
        EXPECT_EQ(latest->audit->verdict.known(), lm::page::AuditVerdict::NotFetched);
        EXPECT_EQ(latest->audit->reason, "content_decoding");
        lm::table::LinkTable saved;
        ASSERT_TRUE(saved.load(install.program.data / "data.txt"));
        EXPECT_EQ(lm::text::toUtf8(saved.cellText(1, lm::table::col::Backlink)), backlinkCell);
    }
}

} // namespace
