// The dialog "提醒与定时…" reached from the row menu: monitor.ini as it reads,
// edits written privately with the user's other lines kept, values that
// cannot be used refused by name, and a test message on each channel.
#include "alerts/digest.h"
#include "alerts/monitor_settings.h"
#include "history/check_store.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/smtp_test_server.h"
#include "ui/control_names.h"
#include "ui/desktop_notice.h"
#include "ui/main_window.h"
#include "ui/monitor_dialog.h"
#include "ui/table_view.h"
#include "ui_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace lm::testsupport;
namespace names = lm::ui::names;
namespace fs = std::filesystem;

// Writes the bytes as given, with no newline translation, then sets the permission bits the
// dialog's checks look at; an ASSERT failure here ends only this helper, and the calling test goes
// on.
void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Reads the whole file byte for byte, so tests can compare it exactly with what was written, line
// endings included.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits: a regular file with st_mode 0100600 gives 0600, which compares equal to 0600u. A failed
// stat is only recorded, and the zeroed struct then yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Opens the row menu with a right click and chooses "提醒与定时…".
lm::ui::MonitorDialog* openDialog(WindowTest& t) {
    // Row 0 is the header row; a right click on any cell of it is enough to open the row menu.
    clickCell(t.window->tableView(), 0, lm::table::col::Keyword, Qt::RightButton);
    QMenu& menu = t.window->rowMenu();
    // Returning nullptr instead of asserting lets each caller's ASSERT_NE report the failure and
    // stop its own test.
    if (!eventually([&] { return menu.isVisible(); })) return nullptr;
    QAction* chosen = menu.findChild<QAction*>(utf8(names::MonitorAction));
    if (chosen == nullptr) return nullptr;
    // Clicks the action's centre as a user would, so the menu's own click handling runs rather
    // than a direct trigger.
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(chosen).center());
    lm::ui::MonitorDialog* dialog = nullptr;
    // The dialog is looked up by object name under the main window and counts only once it is
    // visible.
    eventually([&] {
        dialog = t.window->findChild<lm::ui::MonitorDialog*>(utf8(names::MonitorDialog));
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// Looks a line edit up by its object name; a name with no such child gives nullptr.
QLineEdit* field(lm::ui::MonitorDialog* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(utf8(name));
}

void clickOk(lm::ui::MonitorDialog* dialog) {
    click(dialog->findChild<QPushButton*>(utf8(names::MonitorOkButton)));
}

TEST(MonitorDialog, EditsAreWrittenPrivatelyKeepingTheUsersOtherLines) {
    WindowTest t;
    const fs::path ini = t.dataFile("monitor.ini");
    writeFile(ini, "# mine\nrender = yes\ndaily_at = 08:00\nsmtp = gopher://x\n", 0600);
    t.open();
    lm::ui::MonitorDialog* dialog = openDialog(t);
    ASSERT_NE(dialog, nullptr);
    // What the file gives, and the line it does not use, named by number.
    EXPECT_EQ(field(dialog, names::DailyAtField)->text(), QStringLiteral("08:00"));
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(utf8(names::DesktopBox))->isChecked());
    const QString problems = dialog->findChild<QLabel*>(utf8(names::MonitorProblems))->text();
    // The problems label reports the unusable line by its number.
    EXPECT_TRUE(problems.contains(QStringLiteral("line 4: smtp must be")))
        << problems.toStdString();

    // Typed without a leading zero; the write-back stores it as 07:30.
    field(dialog, names::DailyAtField)->setText(QStringLiteral("7:30"));
    // Two recipients separated by a comma and a space, one of them non-ASCII; the reader splits
    // them into a list.
    field(dialog, names::MailToField)->setText(QStringLiteral("me@example.com, 伙伴@例子.cn"));
    field(dialog, names::MailFromField)->setText(QStringLiteral("monitor@example.com"));
    field(dialog, names::SmtpField)->setText(QStringLiteral("smtps://mail.example.com"));
    field(dialog, names::SmtpPasswordCommandField)->setText(QStringLiteral("pass show mail"));
    field(dialog, names::WebhookField)->setText(QStringLiteral("https://hooks.example.com/x"));
    dialog->findChild<QCheckBox*>(utf8(names::DesktopBox))->setChecked(false);
    dialog->findChild<QCheckBox*>(utf8(names::TrayBox))->setChecked(true);
    clickOk(dialog);
    EXPECT_TRUE(eventually([&] { return !dialog->isVisible(); }));

    // Writing the edits keeps the file private: the mode stays 0600.
    EXPECT_EQ(modeOf(ini), 0600u);
    const std::string written = fileText(ini);
    // The comment and the unknown render line survive in their places, and daily_at is rewritten
    // on its own line rather than appended.
    EXPECT_TRUE(written.starts_with("# mine\nrender = yes\ndaily_at = 07:30\n")) << written;
    const lm::alerts::MonitorFileRead read = lm::alerts::readMonitorFile(ini);
    ASSERT_EQ(read.result, lm::alerts::MonitorFileRead::Result::Read) << read.problem;
    const lm::alerts::MonitorSettings& s = read.file.settings;
    // The daily time is read as minutes after midnight: 7 * 60 + 30 = 450.
    EXPECT_EQ(s.dailyAt, 7 * 60 + 30);
    EXPECT_EQ(s.mailTo, (std::vector<std::string>{"me@example.com", "伙伴@例子.cn"}));
    ASSERT_TRUE(s.smtp);
    EXPECT_EQ(s.smtp->host, "mail.example.com");
    EXPECT_EQ(s.smtpPasswordCommand, "pass show mail");
    EXPECT_EQ(s.webhook, "https://hooks.example.com/x");
    EXPECT_FALSE(s.desktop);
    EXPECT_TRUE(s.tray);
    // Emptied, the daily time goes: no schedule.
    dialog = openDialog(t);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(field(dialog, names::MailToField)->text(),
              QStringLiteral("me@example.com, 伙伴@例子.cn"));
    field(dialog, names::DailyAtField)->clear();
    clickOk(dialog);
    EXPECT_TRUE(eventually([&] { return !dialog->isVisible(); }));
    // A cleared daily time leaves no daily_at value in the file, so the reader gives nullopt.
    EXPECT_EQ(lm::alerts::readMonitorFile(ini).file.settings.dailyAt, std::nullopt);
}

// A value the reader would not use is refused with a box naming its field;
// nothing is written and the dialog stays open.
TEST(MonitorDialog, ValueThatCannotBeUsedIsRefusedNamingItsField) {
    // label is the field's name as the refusal box shows it; why is a fragment of the reader's own
    // message for that value.
    struct Case {
        const char* field;
        const char* value;
        const char* label;
        const char* why;
    };
    WindowTest t;
    const fs::path ini = t.dataFile("monitor.ini");
    writeFile(ini, "daily_at = 08:00\n", 0600);
    t.open();
    // One window serves all cases; each opens the dialog afresh and rejects it at the end, so
    // every case starts from the same file. 25:00 has an hour out of range, "nobody" lacks an at
    // sign, and http and ftp are the wrong schemes.
    for (const Case& c :
         {Case{names::DailyAtField, "25:00", "每天更新时间", "daily_at must be HH:MM"},
          Case{names::MailToField, "a@example.com, nobody", "收件人", "nobody"},
          Case{names::SmtpField, "http://mail.example.com", "邮件服务器", "smtp must be"},
          Case{names::WebhookField, "ftp://hooks.example.com/", "Webhook 地址",
               "webhook must be"}}) {
        SCOPED_TRACE(c.label);
        lm::ui::MonitorDialog* dialog = openDialog(t);
        ASSERT_NE(dialog, nullptr);
        field(dialog, c.field)->setText(utf8(c.value));
        clickOk(dialog);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(eventually([&] { return (box = shownBox()) != nullptr; }));
        const std::string said = box->text().toStdString();
        // The box must name both the field and the reader's reason.
        EXPECT_NE(said.find(c.label), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        box->accept();
        EXPECT_TRUE(dialog->isVisible());
        // After the refusal the file still holds exactly its one original line.
        EXPECT_EQ(fileText(ini), "daily_at = 08:00\n");
        dialog->reject();
    }
}

// A file others may read or change is refused as every mode refuses it: the
// dialog says why and writes nothing over it.
TEST(MonitorDialog, FileOthersMayReadIsShownRefusedAndNotWrittenOver) {
    WindowTest t;
    const fs::path ini = t.dataFile("monitor.ini");
    // Mode 0644 lets group and others read the file, which every mode refuses.
    writeFile(ini, "daily_at = 08:00\nmail_to = me@example.com\n", 0644);
    t.open();
    lm::ui::MonitorDialog* dialog = openDialog(t);
    ASSERT_NE(dialog, nullptr);
    const QString problems = dialog->findChild<QLabel*>(utf8(names::MonitorProblems))->text();
    EXPECT_TRUE(problems.contains(utf8("无法使用"))) << problems.toStdString();
    // With OK disabled, the click below does nothing; the mode and contents are then checked
    // unchanged.
    EXPECT_FALSE(dialog->findChild<QPushButton*>(utf8(names::MonitorOkButton))->isEnabled());
    clickOk(dialog);
    EXPECT_EQ(modeOf(ini), 0644u);
    EXPECT_EQ(fileText(ini), "daily_at = 08:00\nmail_to = me@example.com\n");
}

// 发送测试提醒 sends on each channel set up and says, per channel, 已送达 or
// why not; the window goes on meanwhile.
TEST(MonitorDialog, TestMessageGoesToEachChannelAndSaysWhatBecameOfIt) {
    NotificationServer server;
    // An empty address means the fake notification bus did not start, so nothing below would mean
    // anything.
    ASSERT_FALSE(server.address.isEmpty());
    WindowTest t;
    writeFile(t.dataFile("monitor.ini"), "desktop = yes\n", 0600);
    t.open();
    // Desktop notices are sent to the fake bus, which records each one it receives.
    t.window->desktopNotice().setBusAddress(server.address);
    lm::ui::MonitorDialog* dialog = openDialog(t);
    ASSERT_NE(dialog, nullptr);
    auto* results = dialog->findChild<QPlainTextEdit*>(utf8(names::TestResults));
    click(dialog->findChild<QPushButton*>(utf8(names::SendTestButton)));
    // Waits for the first delivery before reading the desktop line, since sending goes on while
    // the window keeps running.
    ASSERT_TRUE(eventually([&] { return results->toPlainText().contains(utf8("已送达")); }));
    EXPECT_TRUE(results->toPlainText().contains(utf8("桌面通知：已送达")))
        << results->toPlainText().toStdString();
    ASSERT_TRUE(eventually([&] { return !server.notices().isEmpty(); }));
    // The notice's summary field carries the test-message wording.
    EXPECT_TRUE(
        server.notices().front()[QStringLiteral("summary")].toString().contains(utf8("测试提醒")));

    // Without a bus the same button says so, and nothing is kept for later.
    t.window->desktopNotice().setBusAddress(QStringLiteral("unix:path=/nonexistent/bus"));
    click(dialog->findChild<QPushButton*>(utf8(names::SendTestButton)));
    EXPECT_TRUE(eventually([&] {
        return results->toPlainText().contains(utf8("桌面通知：no session bus"));
    })) << results->toPlainText().toStdString();
}

// A mail server that takes the mail, a webhook that answers 404 and no
// desktop bus: each channel's line says what became of its message.
TEST(MonitorDialog, TestMessageSaysPerChannelDeliveredOrWhyNot) {
    // A plain SMTP server that accepts and keeps each mail it is sent.
    lm::testsupport::SmtpTestServer mail(lm::testsupport::SmtpTestServer::Mode::Plain, {});
    lm::testsupport::HttpTestServer hook;
    WindowTest t;
    // The ini points mail and the webhook at the two local servers by their ports; desktop is left
    // as the file's default.
    writeFile(t.dataFile("monitor.ini"),
              "mail_to = me@example.com\nmail_from = monitor@example.com\n"
              "smtp = smtp://127.0.0.1:" +
                  std::to_string(mail.port()) +
                  "\nwebhook = http://127.0.0.1:" + std::to_string(hook.port()) + "/hook\n",
              0600);
    t.open();
    lm::ui::MonitorDialog* dialog = openDialog(t);
    ASSERT_NE(dialog, nullptr);
    auto* results = dialog->findChild<QPlainTextEdit*>(utf8(names::TestResults));
    click(dialog->findChild<QPushButton*>(utf8(names::SendTestButton)));
    // The window goes on while the channels work.
    EXPECT_TRUE(t.window->isEnabled());
    // The test takes the desktop line as the sign that all lines are in, and then checks each
    // channel's line.
    ASSERT_TRUE(eventually([&] { return results->toPlainText().contains(utf8("桌面通知：")); }));
    const QStringList lines = results->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(utf8("邮件：已送达"))) << lines.join('|').toStdString();
    // Exactly one webhook line, not delivered, and naming the 404 the server answered.
    const QStringList webhook = lines.filter(QStringLiteral("Webhook："));
    ASSERT_EQ(webhook.size(), 1);
    EXPECT_FALSE(webhook[0].contains(utf8("已送达")));
    EXPECT_TRUE(webhook[0].contains(QStringLiteral("404"))) << webhook[0].toStdString();
    EXPECT_EQ(lines.filter(utf8("桌面通知：no session bus")).size(), 1);
    // The SMTP server received exactly one mail, with the test subject.
    ASSERT_EQ(mail.mails().size(), 1u);
    EXPECT_NE(mail.mails()[0].find("subject: 友情链接监控：测试提醒"), std::string::npos)
        << mail.mails()[0];
    EXPECT_EQ(hook.requestCount(), 1u);
    // Nothing of a test waits in an outbox for later.
    for (const lm::alerts::ChannelReport& report : t.program->sendWaitingAlerts())
        EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(mail.mails().size(), 1u);
}

// A mail that did not arrive after an earlier run waits in the store;
// "发送待发提醒" sends it and the status line says so.
TEST(MonitorDialog, SendWaitingFromTheRowMenuDeliversTheOutboxAndSaysSo) {
    lm::testsupport::SmtpTestServer mail(lm::testsupport::SmtpTestServer::Mode::Plain, {});
    WindowTest t;
    writeFile(t.dataFile("monitor.ini"),
              "desktop = no\nmail_to = me@example.com\nmail_from = monitor@example.com\n"
              "smtp = smtp://127.0.0.1:" +
                  std::to_string(mail.port()) + "\n",
              0600);
    {
        // The store lives only in this block, so it goes out of scope before the window opens the
        // same file.
        auto opened = lm::history::CheckStore::openForWriting(t.dataFile("checks.sqlite"));
        ASSERT_TRUE(opened.store);
        lm::alerts::Digest digest;
        digest.run = 3;
        digest.finishedAtMs = 1'797'200'000'000;
        // One entry for a partner whose link went from linked to lost, the case the mail reports
        // as a lost link.
        digest.entries.push_back({{2}, "序列 2", "a.com", "", "", "link_lost", "linked", "lost"});
        const std::string message =
            lm::alerts::digestMail(digest, {"monitor@example.com", {"me@example.com"}});
        // Queued under the mail channel for run 3, as if an earlier run's delivery had failed.
        ASSERT_TRUE(opened.store->addToOutbox("mail", 3, digest.finishedAtMs, message));
    }
    t.open();
    clickCell(t.window->tableView(), 0, lm::table::col::Keyword, Qt::RightButton);
    QMenu& menu = t.window->rowMenu();
    ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
    QAction* send = menu.findChild<QAction*>(utf8(names::SendWaitingAction));
    ASSERT_NE(send, nullptr);
    // Chooses the send-waiting action by clicking it in the menu, as a user would.
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(send).center());
    EXPECT_TRUE(eventually([&] {
        // The status line gives both counts: 1 delivered and 0 still waiting.
        return t.status() == utf8("待发提醒：已送达 1 条，仍待发 0 条");
    })) << t.status().toStdString();
    ASSERT_EQ(mail.mails().size(), 1u);
    // The delivered mail is the queued digest, reporting the one partner that lost its link.
    EXPECT_NE(mail.mails()[0].find("1 个伙伴失去链接"), std::string::npos) << mail.mails()[0];
}

} // namespace
