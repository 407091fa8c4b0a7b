// What the check store says across update runs, as the user meets it: the
// exit code and summary of --update-all, --changes, --history and --report
// of the real program against the fake web. Changes reach back to the last
// reading of a page, identical rows are one partner, counts are the numbers
// the engines' pages showed, the run order and not the clock decides what
// is latest, and the store's version, damage and a read-only folder are
// handled where the user sees them.
#include "history/check_store.h"
#include "support/fake_web.h"
#include "support/installed_program.h"
#include "support/partner_sites.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using namespace lm::testsupport;
namespace fs = std::filesystem;

constexpr const char* PageWithoutLink = "<a href=\"http://other.example/\">其他</a>\n<p>没有了</p>";

// The program with a table of partner rows (numbers of PartnerSite, each
// served on the fake web) and the runs of it a test makes.
struct Installation {
    FakeWeb web;
    InstalledProgram program;
    fs::path errors = program.dir / "errors.txt";
    fs::path store = program.data / "checks.sqlite";

    explicit Installation(std::initializer_list<int> partners) {
        web.writeEnginesFile(program.data);
        std::ofstream(program.data / "mirtal.txt") << "0\r\n";
        lm::table::LinkTable table;
        for (int k : partners) {
            table.appendPartnerRow();
            PartnerSite(k).serve(web);
            PartnerSite(k).fillRow(table, table.rowCount() - 1, web);
        }
        EXPECT_TRUE(table.save(program.data / "data.txt"));
    }

    // A run of the program with `options`; `prefix` goes before it
    // (faketime, setpriv). Standard error goes to `errors`.
    ProcessResult run(const std::string& options, const std::string& prefix = "") {
        return runProcess("cd / && " + prefix + "'" + program.exe.string() + "' " + options +
                          " 2>'" + errors.string() + "'");
    }
    std::string errorText() const { return lm::table::readWholeFile(errors).value_or(""); }
    std::string domain(int k = 1) const { return web.domain(PartnerSite(k).name); }

    // The data rows of --history for partner k, without the header line.
    std::vector<std::string> historyLines(int k = 1) {
        const ProcessResult r = run("--history '" + domain(k) + "'");
        EXPECT_EQ(r.exitCode, 0) << errorText();
        std::vector<std::string> lines;
        for (std::size_t at = r.out.find("\r\n"), end;
             at != std::string::npos && (end = r.out.find("\r\n", at + 2)) != std::string::npos;
             at = end)
            lines.push_back(r.out.substr(at + 2, end - at - 2));
        return lines;
    }
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(program.data))
            if (entry.path().filename().string().starts_with("checks_unreadable_"))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// The last `n` comma-separated fields of a CSV line without quoted fields.
std::string lastFields(const std::string& line, int n) {
    std::size_t at = line.size();
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = line.rfind(',', at - 1);
    return at == std::string::npos ? line : line.substr(at + 1);
}

std::string fileBytes(const fs::path& file) {
    return lm::table::readWholeFile(file).value_or("");
}

// user_version, big-endian at offset 60 of an SQLite file's header.
int userVersion(const fs::path& file) {
    const std::string bytes = fileBytes(file);
    if (bytes.size() < 64) return -1;
    int version = 0;
    for (int i = 60; i < 64; ++i)
        version = version * 256 + static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return version;
}

struct Interruption {
    std::string name;
    HttpReply reply; // the partner's home page in the run between
    int exitCode;    // of that run
};

class PageUnreadBetween : public testing::TestWithParam<Interruption> {};

// Linked, then a page that was not read (the connection closed without a
// word, a 403, an image), then a page without the link: the third run
// finds the link lost.
TEST_P(PageUnreadBetween, HidesNoLostLink) {
    Installation install({1});
    const std::string target = partnerTarget(PartnerSite(1).name);
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    install.web.serveReply(target, GetParam().reply);
    EXPECT_EQ(install.run("--update-all").exitCode, GetParam().exitCode) << install.errorText();
    install.web.serveReply(target, HttpReply::page(lm::text::gbk(PageWithoutLink)));

    EXPECT_EQ(install.run("--update-all").exitCode, 3);
    EXPECT_NE(install.errorText().find("linkmonitor: 序列 1 " + install.domain() +
                                       ": link_lost (linked -> not_linked)\n"),
              std::string::npos)
        << install.errorText();
    EXPECT_EQ(install.run("--changes").out, "row,domain,change,before,after,seq\r\n1," +
                                                install.domain() +
                                                ",link_lost,linked,not_linked,1\r\n");
}

HttpReply imagePage() {
    HttpReply reply = HttpReply::page(lm::text::gbk(PartnerSite::HomePage));
    reply.headers = {{"Content-Type", "image/png"}};
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    ThreeRuns, PageUnreadBetween,
    testing::Values(Interruption{"NotFetched", HttpReply::rawBytes(""), 4},
                    Interruption{"Blocked",
                                 HttpReply::page(lm::text::gbk(PartnerSite::HomePage), 403), 0},
                    Interruption{"NotHtml", imagePage(), 0}),
    [](const auto& info) { return info.param.name; });

// Two rows naming one partner (the same domain, target and keyword) are one
// partner: its loss is said once, naming both rows, and exits with 3.
TEST(RecordsProgram, TwoIdenticalRowsAreOnePartnerReportedOnce) {
    Installation install({1, 1});
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(install.run("--changes").out, "row,domain,change,before,after,seq\r\n");
    install.web.serve(partnerTarget(PartnerSite(1).name), PageWithoutLink);

    EXPECT_EQ(install.run("--update-all").exitCode, 3);
    EXPECT_EQ(install.errorText(), "linkmonitor: 序列 1、序列 2 " + install.domain() +
                                       ": link_lost (linked -> not_linked)\n");
    EXPECT_EQ(install.run("--changes").out, "row,domain,change,before,after,seq\r\n1 2," +
                                                install.domain() +
                                                ",link_lost,linked,not_linked,1 2\r\n");
}

// The counts as the engines' pages show them: a page without a number, an
// ideographic space, full-width digits and a count past 2^31 are no fall;
// --history holds the numbers, empty where unknown; a real fall is said.
TEST(RecordsProgram, CountsAreTheNumbersTheEnginesShowed) {
    Installation install({1});
    FakeWeb& web = install.web;
    const std::string d = install.domain();
    const auto serveCounts = [&](const std::string& baidu, const std::string& google,
                                 const std::string& soso, const std::string& yahoo) {
        web.serve(baiduTarget(d), "<p>百度为您找到相关结果" + baidu + "个</p>");
        web.serve(googleTarget(d), "找到约" + google + "条结果");
        web.serve(sosoTarget(d), "搜索到" + soso + "项结果");
        web.serve(yahooTarget(d), "<strong>" + yahoo + "</strong>");
    };
    serveCounts("约1,230,000", "1230000", "约1230000", "2000000000");
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    serveCounts("很多", "　1240000 ", "约１２３５０００", "4000000000");
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(install.errorText(), "");
    EXPECT_EQ(install.run("--changes").out, "row,domain,change,before,after,seq\r\n");

    const auto lines = install.historyLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lastFields(lines[0], 4), "1230000,1230000,1230000,2000000000");
    EXPECT_EQ(lastFields(lines[1], 4), ",1240000,1235000,4000000000");
    const ProcessResult report = install.run("--report");
    EXPECT_NE(report.out.find(",baidu_count,google_count,soso_count,yahoo_count,seq\r\n"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find(",1240000,1235000,4000000000,1\r\n"), std::string::npos)
        << report.out;
    const ProcessResult json = install.run("--report --json");
    EXPECT_NE(json.out.find("\"baidu_count\":null,\"google_count\":1240000,\"soso_count\":1235000,"
                            "\"yahoo_count\":4000000000,\"seq\":\"1\"}"),
              std::string::npos)
        << json.out;

    serveCounts("5", "1240000", "1235000", "1000000000");
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(install.errorText(),
              "linkmonitor: 序列 1 " + d + ": count_fell (yahoo=4000000000 -> yahoo=1000000000)\n");
}

// One run with the clock thirty days ahead, then a run at the right time
// that finds the link gone: the run order, not the clock, says which check
// is the latest.
TEST(RecordsProgram, AClockAheadDoesNotHideALaterLoss) {
    Installation install({1});
    // faketime preloads its library; a sanitizer build must let it go first.
    const std::string clockAhead =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" faketime -f +30d ";
    ASSERT_EQ(install.run("--update-all", clockAhead).exitCode, 0) << install.errorText();
    install.web.serve(partnerTarget(PartnerSite(1).name), PageWithoutLink);

    EXPECT_EQ(install.run("--update-all").exitCode, 3) << install.errorText();
    const ProcessResult report = install.run("--report");
    EXPECT_NE(report.out.find(",not_linked,"), std::string::npos) << report.out;
    const auto lines = install.historyLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",not_linked,"), std::string::npos) << lines[1];
}

// The store of version 1: read as it stands by --history, brought up to
// date by the next update, its history kept.
TEST(RecordsProgram, AVersionOneStoreIsReadAndMigrated) {
    Installation install({1});
    fs::copy_file(fs::path(LM_TEST_DATA_DIR) / "stores/checks_v1.sqlite", install.store);
    const std::string before = fileBytes(install.store);
    const ProcessResult r = install.run("--history a.example");
    EXPECT_EQ(r.exitCode, 0) << install.errorText();
    EXPECT_NE(r.out.find(",1230000,2000000000,500,\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",1235000,2100000000,,4\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(fileBytes(install.store), before);

    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(userVersion(install.store), lm::history::CheckStore::Version);
    EXPECT_TRUE(install.asideFiles().empty());
    EXPECT_EQ(install.run("--history a.example").out, r.out);
    EXPECT_EQ(install.historyLines().size(), 1u);
}

// A store of a newer program: --update-all says so, records nothing and
// leaves the file as it is; --report reads what it can.
TEST(RecordsProgram, ANewerStoreIsLeftUntouched) {
    Installation install({1});
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    std::string bytes = fileBytes(install.store);
    bytes[63] = 9; // user_version 9
    std::ofstream(install.store, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_EQ(install.run("--update-all").exitCode, 0);
    EXPECT_NE(install.errorText().find("belongs to a newer version of linkmonitor"),
              std::string::npos)
        << install.errorText();
    EXPECT_EQ(fileBytes(install.store), bytes);
    EXPECT_TRUE(install.asideFiles().empty());
    EXPECT_EQ(install.historyLines().size(), 1u);
}

// A store with a damaged page: the read-only commands say so and fail; the
// next update moves it aside once, says so once, and records anew.
TEST(RecordsProgram, ADamagedStoreIsMovedAsideOnce) {
    Installation install({1});
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    std::string bytes = fileBytes(install.store);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    std::fill(bytes.begin() + 4096 + 8, bytes.begin() + 2 * 4096, '\x5a');
    std::ofstream(install.store, std::ios::binary | std::ios::trunc) << bytes;

    const ProcessResult report = install.run("--report");
    EXPECT_NE(report.exitCode, 0);
    EXPECT_NE(install.errorText().find("check store"), std::string::npos) << install.errorText();
    EXPECT_NE(install.run("--history '" + install.domain() + "'").exitCode, 0);
    EXPECT_EQ(fileBytes(install.store), bytes);

    EXPECT_EQ(install.run("--update-all").exitCode, 0);
    const std::string said = install.errorText();
    EXPECT_EQ(said.find("checks_unreadable_"), said.rfind("checks_unreadable_")) << said;
    EXPECT_NE(said.find("checks_unreadable_"), std::string::npos) << said;
    EXPECT_EQ(said.find("could not be recorded"), std::string::npos) << said;
    ASSERT_EQ(install.asideFiles().size(), 1u);
    EXPECT_EQ(fileBytes(install.program.data / install.asideFiles()[0]), bytes);
    EXPECT_EQ(install.run("--update-all").exitCode, 0);
    EXPECT_EQ(install.errorText(), "");
    EXPECT_EQ(install.historyLines().size(), 2u);
}

// --report, --history and --changes in a data folder the user may only
// read: the store is read without its -shm file, and nothing is written.
TEST(RecordsProgram, ReadOnlyFolderIsReadByTheReadOnlyCommands) {
    Installation install({1});
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    const auto& p = install.program;
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(p.dir.path(), readOnly | fs::perms::owner_write);
    fs::permissions(p.data, readOnly);
    // The superuser writes anywhere; run as nobody instead.
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // Standard error to a file nobody may write as well.
    const fs::path errors = p.dir / "errors.txt";
    std::ofstream(errors).close();
    fs::permissions(errors, fs::perms::all);

    const ProcessResult report = install.run("--report", asUser);
    const ProcessResult history = install.run("--history '" + install.domain() + "'", asUser);
    const ProcessResult changes = install.run("--changes", asUser);
    fs::permissions(p.data, fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(report.exitCode, 0) << install.errorText();
    EXPECT_NE(report.out.find(",linked,"), std::string::npos) << report.out;
    EXPECT_EQ(history.exitCode, 0);
    EXPECT_NE(history.out.find(",linked,"), std::string::npos) << history.out;
    EXPECT_EQ(changes.exitCode, 0);
    EXPECT_EQ(install.errorText().find("check store"), std::string::npos) << install.errorText();
}

} // namespace
