// The day's update and the alerts of --update-all as the owner of a timer
// or a crontab line meets them: --scheduled updates once a calendar day from
// daily_at on and is silent otherwise; beside a window it leaves the day's
// update to the window or says why none ran; the news of a run reaches a
// real mail server, late when the server was down, and never twice. The
// program's clock is set with faketime, its time zone with TZ.
#include "app/data_folder.h"
#include "support/closed_port.h"
#include "support/fake_web.h"
#include "support/installed_program.h"
#include "support/partner_sites.h"
#include "support/smtp_test_server.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lm::testsupport;
namespace fs = std::filesystem;

constexpr const char* PageWithoutLink = "<a href=\"http://other.example/\">其他</a>\n<p>没有了</p>";

// The program over one partner served on the fake web, without a pause.
struct Installation {
    FakeWeb web;
    InstalledProgram program;
    fs::path errors = program.dir / "errors.txt";

    Installation() {
        web.writeEnginesFile(program.data);
        std::ofstream(program.data / "mirtal.txt") << "0\r\n";
        lm::table::LinkTable table;
        table.appendPartnerRow();
        PartnerSite(1).serve(web);
        PartnerSite(1).fillRow(table, 1, web);
        EXPECT_TRUE(table.save(program.data / "data.txt"));
    }

    // monitor.ini with `text`, private to its owner as it must be.
    void writeMonitorFile(const std::string& text) const {
        const fs::path file = program.data / "monitor.ini";
        std::ofstream(file) << text;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }

    // A run with `options` in UTC at `clock` ("2026-12-14 08:00:00"; empty:
    // the real clock); standard error goes to `errors`.
    ProcessResult run(const std::string& options, const std::string& clock = "") {
        // faketime preloads its library; a sanitizer build must let it go first.
        const std::string prefix =
            clock.empty() ? ""
                          : "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" faketime '" +
                                clock + "' ";
        return runProcess("cd / && TZ=UTC " + prefix + "'" + program.exe.string() + "' " + options +
                          " 2>'" + errors.string() + "'");
    }
    std::string errorText() const { return lm::table::readWholeFile(errors).value_or(""); }
};

struct ScheduledRun {
    const char* clock;
    bool updates;
};

// daily_at 07:30: before it nothing, at 08:00 the day's update, later that
// day nothing, the next morning again. A run that does not update says
// nothing and asks the web nothing.
TEST(ScheduledProgram, UpdatesOnceADayFromItsTime) {
    Installation install;
    install.writeMonitorFile("daily_at = 07:30\n");
    for (const ScheduledRun& step :
         {ScheduledRun{"2026-12-14 07:00:00", false}, ScheduledRun{"2026-12-14 08:00:00", true},
          ScheduledRun{"2026-12-14 09:00:00", false}, ScheduledRun{"2026-12-14 23:59:00", false},
          ScheduledRun{"2026-12-15 07:45:00", true}}) {
        const std::size_t requestsBefore = install.web.targets().size();
        const ProcessResult r = install.run("--update-all --scheduled", step.clock);
        EXPECT_EQ(r.exitCode, 0) << step.clock << "\n" << install.errorText();
        EXPECT_EQ(install.errorText(), "") << step.clock;
        EXPECT_EQ(install.web.targets().size() > requestsBefore, step.updates) << step.clock;
        EXPECT_EQ(r.out.ends_with("全部更新完成\n"), step.updates) << step.clock << "\n" << r.out;
        if (!step.updates) {
            EXPECT_EQ(r.out, "") << step.clock;
        }
    }
}

// A plain --update-all is the day's update too; without daily_at the day's
// update is due from midnight.
TEST(ScheduledProgram, ACompleteRunOfTheDayLeavesTheTimerNothing) {
    Installation install;
    ASSERT_EQ(install.run("--update-all", "2026-12-14 00:30:00").exitCode, 0)
        << install.errorText();
    const std::size_t requests = install.web.targets().size();
    EXPECT_EQ(install.run("--update-all --scheduled", "2026-12-14 06:00:00").exitCode, 0);
    EXPECT_EQ(install.web.targets().size(), requests);
    EXPECT_EQ(install.run("--update-all --scheduled", "2026-12-15 00:01:00").exitCode, 0);
    EXPECT_GT(install.web.targets().size(), requests);
}

struct BesideWindow {
    std::string name;
    std::string monitorFile;
    std::string errors;
};

class ScheduledBesideWindow : public testing::TestWithParam<BesideWindow> {};

// A window holds the data folder: the scheduled run changes nothing, asks
// the web nothing and exits with 0, silent when the window runs the day's
// update itself (daily_at set), else saying why none ran.
TEST_P(ScheduledBesideWindow, LeavesTheFolderToTheWindow) {
    Installation install;
    if (!GetParam().monitorFile.empty()) install.writeMonitorFile(GetParam().monitorFile);
    const auto before = lm::table::readWholeFile(install.program.data / "data.txt");
    lm::app::DataFolderLock window;
    ASSERT_EQ(window.take(install.program.data), lm::app::DataFolderLock::Result::Held);

    const ProcessResult r = install.run("--update-all --scheduled");

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    std::string expected = GetParam().errors;
    if (!expected.empty())
        expected = "linkmonitor: a window holds the data folder " + install.program.data.string() +
                   " and kept the day's update from running; set daily_at in monitor.ini to let "
                   "the window run it\n";
    EXPECT_EQ(install.errorText(), expected);
    EXPECT_TRUE(install.web.targets().empty());
    EXPECT_EQ(lm::table::readWholeFile(install.program.data / "data.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduledBesideWindow,
                         testing::Values(BesideWindow{"WithDailyAt", "daily_at = 07:30\n", ""},
                                         BesideWindow{"WithoutDailyAt",
                                                      "mail_to = me@example.com\n", "a line"},
                                         BesideWindow{"WithoutMonitorFile", "", "a line"}),
                         [](const auto& info) { return info.param.name; });

// The mail server is down for the run that finds the loss: the run says
// so and exits as the loss says; the next run, without news, delivers the
// digest; the one after sends nothing again.
TEST(ScheduledProgram, ADigestMailArrivesOnceLateWhenTheServerWasDown) {
    TempDir certificates;
    SmtpTestServer server(SmtpTestServer::Mode::Plain, certificates.path());
    const ClosedPort down;
    const std::uint16_t downPort = down.port();
    Installation install;
    const auto monitorFile = [&](std::uint16_t port) {
        install.writeMonitorFile("mail_to = owner@example.com\nmail_from = monitor@example.com\n"
                                 "smtp = smtp://127.0.0.1:" +
                                 std::to_string(port) + "\n");
    };
    monitorFile(server.port());
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_TRUE(server.mails().empty()) << "a first run that finds the link is no news";

    monitorFile(downPort);
    install.web.serve(partnerTarget(PartnerSite(1).name), PageWithoutLink);
    EXPECT_EQ(install.run("--update-all").exitCode, 3);
    const std::string errors = install.errorText();
    EXPECT_NE(errors.find("link_lost (linked -> not_linked)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("linkmonitor: the mail digest was not delivered (mail via "
                          "smtp://127.0.0.1:" +
                          std::to_string(downPort) + " not sent: cannot connect"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("; 1 message waits in its outbox for the next run\n"), std::string::npos)
        << errors;

    monitorFile(server.port());
    EXPECT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(install.errorText(), "");
    auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("rcpt_to: owner@example.com\n"), std::string::npos) << mails[0];
    EXPECT_NE(mails[0].find("subject: 友情链接监控：1 个伙伴失去链接\n"), std::string::npos)
        << mails[0];
    EXPECT_NE(mails[0].find(install.web.domain(PartnerSite(1).name)), std::string::npos)
        << mails[0];

    EXPECT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    EXPECT_EQ(server.mails().size(), 1u);
}

// The news of a run from the command line reaches a desktop whose session
// bus has a notification service; a run with no news shows nothing.
TEST(ScheduledProgram, TheNewsOfARunIsShownOnTheDesktop) {
    Installation install;
    ASSERT_EQ(install.run("--update-all").exitCode, 0) << install.errorText();
    install.web.serve(partnerTarget(PartnerSite(1).name), PageWithoutLink);
    const fs::path notices = install.program.dir / "notices.jsonl";
    // The service prints "bus …" once it listens and a JSON line per notice;
    // it lives as long as its input, the bus as long as the shell.
    const auto onDesktop = [&] {
        return runProcess("cd / && '" LM_DBUS_RUN_SESSION "' --config-file='" LM_TEST_UI_DIR
                          "/session_bus.conf' -- sh -c \"(sleep 30 | '" LM_PYTHON3
                          "' '" LM_TEST_UI_DIR "/notification_service.py' >'" +
                          notices.string() +
                          "') >/dev/null 2>&1 & "
                          "for i in \\$(seq 100); do grep -q '^bus ' '" +
                          notices.string() + "' && break; sleep 0.1; done; TZ=UTC '" +
                          install.program.exe.string() + "' --update-all 2>'" +
                          install.errors.string() + "'; echo \\$?\"");
    };
    // Standard output has the status lines, then the exit code.
    EXPECT_TRUE(onDesktop().out.ends_with("\n3\n")) << install.errorText();
    std::string shown = lm::table::readWholeFile(notices).value_or("");
    EXPECT_NE(shown.find("\"app\": \"linkmonitor\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("友情链接监控：1 个伙伴失去链接"), std::string::npos) << shown;
    EXPECT_NE(shown.find(install.web.domain(PartnerSite(1).name)), std::string::npos) << shown;
    EXPECT_EQ(install.errorText().find("desktop"), std::string::npos) << install.errorText();

    EXPECT_TRUE(onDesktop().out.ends_with("\n0\n")) << install.errorText();
    shown = lm::table::readWholeFile(notices).value_or("");
    EXPECT_EQ(shown.find("\"summary\""), std::string::npos) << shown;
}

} // namespace
