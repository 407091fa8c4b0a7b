// monitor.ini: what its lines give, which lines are named as not used, and
// that the file stays private to its owner when read and written.
#include "alerts/monitor_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

using namespace lm::alerts;
using lm::testsupport::TempDir;
namespace fs = std::filesystem;

const std::string GoodFile = "# how the monitor runs\n"
                             "daily_at = 07:30\n"
                             "desktop = no\n"
                             "\n"
                             "mail_to = a@example.com, 伙伴@例子.cn\n"
                             "mail_from = monitor@example.com\n"
                             "smtp = smtps://mail.example.com:2465\n"
                             "smtp_user = monitor\n"
                             "smtp_password_command = pass show mail\n"
                             "webhook = https://hooks.example.com/T0/abc#x\n"
                             "ca_file = /etc/ssl/company.pem\n"
                             "tray = yes\n";

TEST(MonitorFile, GoodFileGivesEveryValue) {
    const MonitorFileText file = parseMonitorFile(GoodFile);
    EXPECT_TRUE(file.problems.empty());
    const MonitorSettings& s = file.settings;
    EXPECT_EQ(s.dailyAt, 7 * 60 + 30);
    EXPECT_FALSE(s.desktop);
    EXPECT_EQ(s.mailTo, (std::vector<std::string>{"a@example.com", "伙伴@例子.cn"}));
    EXPECT_EQ(s.mailFrom, "monitor@example.com");
    ASSERT_TRUE(s.smtp);
    EXPECT_TRUE(s.smtp->tls);
    EXPECT_EQ(s.smtp->host, "mail.example.com");
    EXPECT_EQ(s.smtp->port, 2465);
    EXPECT_EQ(s.smtpUser, "monitor");
    EXPECT_EQ(s.smtpPasswordCommand, "pass show mail");
    EXPECT_EQ(s.webhook, "https://hooks.example.com/T0/abc#x"); // '#' inside a value is no comment
    EXPECT_EQ(s.caFile, "/etc/ssl/company.pem");
    EXPECT_TRUE(s.tray);
}

TEST(MonitorFile, NoFileAndEmptyValuesMeanNoScheduleAndDesktopOn) {
    for (const std::string text :
         {"", "\xEF\xBB\xBF", "daily_at =\r\ndesktop =\r\n", "  # daily_at = 07:00\n"}) {
        const MonitorFileText file = parseMonitorFile(text);
        EXPECT_TRUE(file.problems.empty()) << text;
        EXPECT_EQ(file.settings, MonitorSettings()) << text;
    }
}

TEST(MonitorFile, SmtpServerPortsAndStartTls) {
    struct Case {
        std::string written;
        bool tls;
        std::string host;
        int port;
    };
    for (const Case& c : std::vector<Case>{
             {"smtp://mail.example.com", false, "mail.example.com", 25},
             {"SMTP://Mail.Example.com:587/", false, "mail.example.com", 587},
             {"smtps://mail.example.com", true, "mail.example.com", 465},
             {"smtp://[::1]:2525", false, "[::1]", 2525},
             {"smtp://127.0.0.1:1025", false, "127.0.0.1", 1025},
         }) {
        const auto file = parseMonitorFile("smtp = " + c.written + "\n");
        ASSERT_TRUE(file.problems.empty()) << c.written;
        ASSERT_TRUE(file.settings.smtp) << c.written;
        EXPECT_EQ(file.settings.smtp->tls, c.tls) << c.written;
        EXPECT_EQ(file.settings.smtp->host, c.host) << c.written;
        EXPECT_EQ(file.settings.smtp->port, c.port) << c.written;
    }
}

// Each kind of line the program cannot use is named with its number, and
// the key keeps the value a missing line gives.
TEST(MonitorFile, LineThatCannotBeUsedIsNamedWithItsNumber) {
    struct Case {
        const char* name;
        std::string line;
        std::string problem; // what the message for line 2 holds
    };
    const std::vector<Case> cases = {
        {"TimeOutOfRange", "daily_at = 24:00", "line 2: daily_at must be HH:MM"},
        {"TimeNotATime", "daily_at = 7h30", "line 2: daily_at must be HH:MM"},
        {"TimeWithSeconds", "daily_at = 07:30:00", "line 2: daily_at must be HH:MM"},
        {"DesktopNeither", "desktop = maybe", "line 2: desktop must be yes or no"},
        {"TrayNeither", "tray = 1", "line 2: tray must be yes or no"},
        {"MailToBadAddress", "mail_to = a@example.com, nobody", "line 2: mail_to: nobody"},
        {"MailToEmptyItem", "mail_to = a@example.com,,b@example.com",
         "line 2: mail_to names an empty address"},
        {"MailToHeaderText", "mail_to = <a@example.com>", "line 2: mail_to:"},
        {"MailFromBad", "mail_from = monitor", "line 2: mail_from: monitor"},
        {"SmtpOtherScheme", "smtp = http://mail.example.com", "line 2: smtp must be"},
        {"SmtpWithCredentials", "smtp = smtp://u:secret@mail.example.com", "line 2: smtp must be"},
        {"SmtpBadPort", "smtp = smtp://mail.example.com:70000", "line 2: smtp must be"},
        {"SmtpWithPath", "smtp = smtp://mail.example.com/x", "line 2: smtp must be"},
        {"WebhookOtherScheme", "webhook = ftp://hooks.example.com/", "line 2: webhook must be"},
        {"WebhookNoAddress", "webhook = hooks.example.com", "line 2: webhook must be"},
        {"ControlCharacter", "smtp_user = a\x01z", "line 2: smtp_user holds a control character"},
        {"NoEqualsSign", "daily_at 07:30", "line 2: not a key = value line"},
        {"NoKey", "= 07:30", "line 2: not a key = value line"},
        {"NotUtf8", "smtp_user = \xC0\xAF", "line 2: not UTF-8 text"},
        {"SecondTime", "desktop = no", "line 2: desktop was set on line 1 already"},
        {"Password", "smtp_password = secret", "line 2: smtp_password: a password is never kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = c.name == std::string("SecondTime") ? "desktop = yes" : "# x";
        const MonitorFileText file = parseMonitorFile(first + "\n" + c.line + "\r\n# end\n");
        ASSERT_EQ(file.problems.size(), 1u);
        EXPECT_EQ(file.problems[0].line, 2);
        EXPECT_NE(file.problems[0].text.find(c.problem), std::string::npos)
            << file.problems[0].text;
        EXPECT_EQ(file.settings, MonitorSettings()) << "a line not used changes nothing";
        // What may be a secret is never repeated in a message.
        EXPECT_EQ(file.problems[0].text.find("secret"), std::string::npos);
    }
}

TEST(MonitorFile, UnknownKeyIsNamedOnceAndKept) {
    const std::string before = "# mine\n"
                               "render = yes\n"
                               "daily_at = 06:00\n"
                               "Render = no\n"
                               "theme = dark\n";
    const MonitorFileText file = parseMonitorFile(before);
    ASSERT_EQ(file.problems.size(), 2u);
    EXPECT_EQ(file.problems[0].text, "line 2: unknown key render is kept but not used");
    EXPECT_EQ(file.problems[1].text, "line 5: unknown key theme is kept but not used");
    EXPECT_EQ(file.settings.dailyAt, 6 * 60);

    MonitorSettings changed = file.settings;
    changed.dailyAt = 21 * 60 + 5;
    changed.webhook = "http://127.0.0.1:8080/hook";
    EXPECT_EQ(monitorFileText(changed, before), "# mine\n"
                                                "render = yes\n"
                                                "daily_at = 21:05\n"
                                                "Render = no\n"
                                                "theme = dark\n"
                                                "webhook = http://127.0.0.1:8080/hook\n");
}

TEST(MonitorFile, WritingKeepsLinesAsWrittenAndReplacesWhatWasNotUsed) {
    const std::string before = "daily_at=7:05   \n"       // same value, written the user's way
                               "desktop = perhaps\n"      // not used: rewritten
                               "desktop = no\n"           // a second one: goes
                               "smtp_password = secret\n" // never written back
                               "just text\n";
    MonitorSettings settings;
    settings.dailyAt = 7 * 60 + 5;
    settings.desktop = false;
    EXPECT_EQ(monitorFileText(settings, before), "daily_at=7:05   \n"
                                                 "desktop = no\n"
                                                 "just text\n");
}

#ifndef _WIN32

void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(MonitorFile, ReadingRefusesWhatOthersMayReadOrIsNoFile) {
    struct Case {
        const char* name;
        mode_t mode; // 0: a directory in the file's place
        MonitorFileRead::Result result;
        std::string problem;
    };
    for (const Case& c : std::vector<Case>{
             {"Private", 0600, MonitorFileRead::Result::Read, ""},
             {"ReadOnlyToOwner", 0400, MonitorFileRead::Result::Read, ""},
             {"ReadableByAll", 0644, MonitorFileRead::Result::Unreadable, "(mode 0644)"},
             {"ReadableByGroup", 0640, MonitorFileRead::Result::Unreadable, "(mode 0640)"},
             {"WritableByOthers", 0602, MonitorFileRead::Result::Unreadable, "(mode 0602)"},
             {"Directory", 0, MonitorFileRead::Result::Unreadable, "cannot be read"},
         }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = monitorFilePath(dir.path());
        if (c.mode == 0)
            fs::create_directory(path);
        else
            writeFile(path, GoodFile, c.mode);
        const MonitorFileRead read = readMonitorFile(path);
        EXPECT_EQ(read.result, c.result);
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
        if (c.result == MonitorFileRead::Result::Read) {
            EXPECT_EQ(read.file.settings.dailyAt, 7 * 60 + 30);
        } else {
            EXPECT_EQ(read.file.settings, MonitorSettings()) << "nothing of it is used";
            EXPECT_FALSE(read.statusNote.empty());
        }
    }
}

TEST(MonitorFile, FifoInItsPlaceIsUnreadableWithoutWaiting) {
    TempDir dir;
    const fs::path path = monitorFilePath(dir.path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(readMonitorFile(path).result, MonitorFileRead::Result::Unreadable);
}

TEST(MonitorFile, ProblemsReachTheStatusNoteByLineNumber) {
    TempDir dir;
    const fs::path path = monitorFilePath(dir.path());
    writeFile(path, "daily_at = 7\ndesktop = yes\nfoo = 1\n", 0600);
    const MonitorFileRead read = readMonitorFile(path);
    EXPECT_EQ(read.result, MonitorFileRead::Result::Read);
    ASSERT_EQ(read.file.problems.size(), 2u);
    EXPECT_NE(read.statusNote.find("1,3"), std::string::npos);
}

TEST(MonitorFile, WriteThenReadKeepsCommentsUnknownKeysAndIsPrivate) {
    struct Case {
        const char* name;
        mode_t before; // 0: no file yet
    };
    for (const Case& c : std::vector<Case>{
             {"NewFile", 0}, {"WasPrivate", 0600}, {"WasOpenToAll", 0666}, {"WasReadOnly", 0400}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = monitorFilePath(dir.path());
        const std::string previous = "# company settings\nrender = yes\ndaily_at = 08:00\n";
        if (c.before != 0) writeFile(path, previous, c.before);
        MonitorSettings settings = parseMonitorFile(GoodFile).settings;
        std::string problem;
        ASSERT_TRUE(writeMonitorFile(path, settings, &problem)) << problem;
        EXPECT_EQ(modeOf(path), 0600u);
        const MonitorFileRead read = readMonitorFile(path);
        ASSERT_EQ(read.result, MonitorFileRead::Result::Read) << read.problem;
        EXPECT_EQ(read.file.settings, settings);
        if (c.before != 0) {
            EXPECT_TRUE(
                read.text.starts_with("# company settings\nrender = yes\ndaily_at = 07:30\n"))
                << read.text;
            ASSERT_EQ(read.file.problems.size(), 1u);
            EXPECT_EQ(read.file.problems[0].text,
                      "line 2: unknown key render is kept but not used");
        }
        // Written again unchanged, the file is byte for byte the same.
        ASSERT_TRUE(writeMonitorFile(path, settings));
        EXPECT_EQ(readMonitorFile(path).text, read.text);
    }
}

TEST(MonitorFile, WriteOverDirectoryFailsAndLeavesIt) {
    TempDir dir;
    const fs::path path = monitorFilePath(dir.path());
    fs::create_directory(path);
    std::string problem;
    EXPECT_FALSE(writeMonitorFile(path, MonitorSettings(), &problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_TRUE(fs::is_directory(path));
}

#endif

} // namespace
