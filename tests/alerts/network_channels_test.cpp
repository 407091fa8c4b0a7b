// The e-mail and webhook channels made from monitor.ini's settings, against
// a real mail server (aiosmtpd) and the loopback web server: what they
// send, the password taken from its command, and what a failure says.
#include "alerts/network_channels.h"

#include "tests/support/closed_port.h"
#include "tests/support/http_test_server.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace lm::alerts;
using namespace lm::testsupport;
using testing::HasSubstr;
using testing::Not;
using Mode = SmtpTestServer::Mode;

namespace {

constexpr std::int64_t Now = 1'765'665'000'000; // 2025-12-13 22:30:00 UTC

Digest lostLinkDigest() {
    DigestEntry entry;
    entry.rows = {2};
    entry.rowNames = "序列 2";
    entry.domain = "partner.example";
    entry.target = "mysite.example";
    entry.keyword = "友情";
    entry.change = "link_lost";
    entry.before = "linked";
    entry.after = "not_linked";
    return Digest{7, Now, {entry}};
}

MonitorSettings mailSettings(Mode mode, std::uint16_t port) {
    MonitorSettings settings;
    settings.mailTo = {"owner@example.test"};
    settings.mailFrom = "monitor@example.test";
    const bool tls = mode == Mode::Smtps;
    const std::string written =
        std::string(tls ? "smtps" : "smtp") + "://127.0.0.1:" + std::to_string(port);
    settings.smtp = SmtpServer{tls, "127.0.0.1", port, written};
    return settings;
}

std::vector<ChannelKind> kindsOf(const std::vector<std::unique_ptr<AlertChannel>>& channels) {
    std::vector<ChannelKind> kinds;
    for (const auto& channel : channels)
        kinds.push_back(channel->kind());
    return kinds;
}

// Each channel set up whole is made; one half set up is not, and the
// problem names what it lacks.
TEST(NetworkChannels, MadeOnlyWhenSetUpWhole) {
    struct Case {
        const char* name;
        void (*edit)(MonitorSettings&);
        std::vector<ChannelKind> kinds;
        std::string problem;
    };
    const Case cases[] = {
        {"mail", [](MonitorSettings&) {}, {ChannelKind::Mail}, ""},
        {"mail and webhook",
         [](MonitorSettings& s) { s.webhook = "https://hooks.example.test/in"; },
         {ChannelKind::Mail, ChannelKind::Webhook},
         ""},
        {"login",
         [](MonitorSettings& s) {
             s.smtpUser = "monitor";
             s.smtpPasswordCommand = "pass show mail";
         },
         {ChannelKind::Mail},
         ""},
        {"webhook alone",
         [](MonitorSettings& s) {
             s = MonitorSettings{};
             s.webhook = "http://hooks.example.test/in";
         },
         {ChannelKind::Webhook},
         ""},
        {"nothing", [](MonitorSettings& s) { s = MonitorSettings{}; }, {}, ""},
        {"no sender",
         [](MonitorSettings& s) { s.mailFrom.clear(); },
         {},
         "no mail is sent: it needs mail_to, mail_from and smtp, and mail_from is not set"},
        {"recipient alone",
         [](MonitorSettings& s) {
             s.mailFrom.clear();
             s.smtp.reset();
         },
         {},
         "no mail is sent: it needs mail_to, mail_from and smtp, and mail_from, smtp are not "
         "set"},
        {"user without command",
         [](MonitorSettings& s) { s.smtpUser = "monitor"; },
         {},
         "no mail is sent: smtp_user is set but smtp_password_command is not"},
        {"command without user",
         [](MonitorSettings& s) { s.smtpPasswordCommand = "pass mail"; },
         {},
         "no mail is sent: smtp_password_command is set but smtp_user is not"},
    };
    for (const Case& c : cases) {
        MonitorSettings settings = mailSettings(Mode::Plain, 2525);
        c.edit(settings);
        std::vector<std::string> problems;
        EXPECT_EQ(kindsOf(networkChannels(settings, &problems)), c.kinds) << c.name;
        EXPECT_EQ(problems, c.problem.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.problem})
            << c.name;
    }
}

class MailChannelTest : public testing::Test {
  protected:
    MailChannelTest() { EXPECT_TRUE(makeSelfSignedCertificate(certificates.path())); }

    std::unique_ptr<AlertChannel> mailChannel(const MonitorSettings& settings) {
        auto channels = networkChannels(settings);
        EXPECT_EQ(channels.size(), 1u);
        return channels.empty() ? nullptr : std::move(channels.front());
    }

    TempDir certificates;
};

// The digest arrives as a mail whose subject and body say the lost link,
// sent over STARTTLS with the password its command printed; the test mail
// arrives the same way.
TEST_F(MailChannelTest, DeliversTheDigestAndTheTestMailWithTheCommandsPassword) {
    SmtpTestServer server(Mode::StartTls, certificates.path(), "monitor", "pw-from-command");
    MonitorSettings settings = mailSettings(Mode::StartTls, server.port());
    settings.smtpUser = "monitor";
    settings.smtpPasswordCommand = "printf 'pw-from-command\\nnot this\\n'";
    settings.caFile = (certificates / "cert.pem").string();
    const auto channel = mailChannel(settings);
    ASSERT_TRUE(channel);

    const Delivery digest = channel->deliver(channel->message(lostLinkDigest()));
    EXPECT_TRUE(digest.delivered) << digest.reason;
    const Delivery test = channel->deliver(channel->testMessage(Now));
    EXPECT_TRUE(test.delivered) << test.reason;

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_THAT(mails[0], HasSubstr("mail_from: monitor@example.test\n"
                                    "rcpt_to: owner@example.test\n"
                                    "login: monitor\n"
                                    "tls: yes\n"
                                    "subject: 友情链接监控：1 个伙伴失去链接\n--\n"));
    EXPECT_THAT(mails[0], HasSubstr("序列 2：partner.example"));
    EXPECT_THAT(mails[0], HasSubstr("link_lost：之前 linked，之后 not_linked"));
    EXPECT_THAT(mails[1], HasSubstr("tls: yes\nsubject: 友情链接监控：测试提醒\n--\n"));
    EXPECT_THAT(mails[1], HasSubstr("2025-12-13 22:30:00 UTC"));
}

// No password, no mail: a command that fails or prints nothing is the
// reason, which shows nothing the command printed; nothing reaches the
// server, and a wrong password is refused without being shown.
TEST_F(MailChannelTest, PasswordCommandThatFailsIsTheReason) {
    SmtpTestServer server(Mode::Smtps, certificates.path(), "monitor", "right-pw");
    const std::string serverName = "mail via smtps://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string command, reason;
    };
    for (const Case& c : std::vector<Case>{
             {"echo s3cret-printed; exit 1",
              serverName + " not sent: the password command failed (exit 1)"},
             {"true", serverName + " not sent: the password command printed no password"},
             {"echo s3cret-printed",
              serverName + " not sent: the server refused the user name or password"},
         }) {
        MonitorSettings settings = mailSettings(Mode::Smtps, server.port());
        settings.smtpUser = "monitor";
        settings.smtpPasswordCommand = c.command;
        settings.caFile = (certificates / "cert.pem").string();
        const auto channel = mailChannel(settings);
        ASSERT_TRUE(channel);
        const Delivery delivery = channel->deliver(channel->message(lostLinkDigest()));
        EXPECT_FALSE(delivery.delivered);
        EXPECT_EQ(delivery.reason, c.reason);
        EXPECT_THAT(delivery.reason, Not(HasSubstr("s3cret")));
    }
    EXPECT_TRUE(server.mails().empty());
}

// A mail server that is down is a reason, said at once.
TEST_F(MailChannelTest, ServerDownIsAReason) {
    const ClosedPort down;
    const std::uint16_t port = down.port();
    const auto channel = mailChannel(mailSettings(Mode::Plain, port));
    ASSERT_TRUE(channel);
    const Delivery delivery = channel->deliver(channel->message(lostLinkDigest()));
    EXPECT_FALSE(delivery.delivered);
    EXPECT_THAT(delivery.reason, HasSubstr("mail via smtp://127.0.0.1:" + std::to_string(port) +
                                           " not sent: cannot connect"));
}

// The webhook posts the digest's JSON, and its test message is the same
// shape marked as a test; a failing answer is the reason.
TEST(WebhookChannel, PostsTheDigestAndTheTestMessage) {
    for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(variable);
    HttpTestServer server;
    server.route("/hook", HttpReply::page("", 204));
    server.route("/broken", HttpReply::page("", 503));
    MonitorSettings settings;
    settings.webhook = server.url("/hook");
    auto channels = networkChannels(settings);
    ASSERT_EQ(channels.size(), 1u);
    AlertChannel& channel = *channels.front();

    EXPECT_EQ(channel.message(lostLinkDigest()), digestJson(lostLinkDigest()));
    EXPECT_TRUE(channel.deliver(channel.message(lostLinkDigest())).delivered);
    EXPECT_EQ(channel.testMessage(Now),
              R"({"test": true, "run": 0, "finished_at": "2025-12-13T22:30:00Z", "findings": []})");
    EXPECT_TRUE(channel.deliver(channel.testMessage(Now)).delivered);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, digestJson(lostLinkDigest()));
    EXPECT_EQ(requests[1].body, channel.testMessage(Now));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");

    settings.webhook = server.url("/broken");
    const Delivery broken = networkChannels(settings).front()->deliver("{}");
    EXPECT_FALSE(broken.delivered);
    EXPECT_EQ(broken.reason, "webhook http://127.0.0.1:" + std::to_string(server.port()) +
                                 " not delivered: answered HTTP 503");
}

} // namespace
