// Sending a mail against a real mail server on loopback (aiosmtpd, started
// by each test): plain, STARTTLS and smtps with a certificate the test
// makes, a login that only ever goes inside TLS, and servers that are down
// or never answer.
#include "net/smtp.h"

#include "tests/net/proxy_environment.h"
#include "tests/support/closed_port.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace lm::net;
using namespace lm::testsupport;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using Mode = SmtpTestServer::Mode;

namespace {

// A mail as the alert channel writes one: an encoded subject ("友情链接")
// and a base64 body ("友情链接监控" and a line break).
const std::string Message = "From: monitor@example.test\r\n"
                            "To: owner@example.test, Second <second@example.test>\r\n"
                            "Subject: =?UTF-8?B?5Y+L5oOF6ZO+5o6l?=\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=UTF-8\r\n"
                            "Content-Transfer-Encoding: base64\r\n"
                            "\r\n"
                            "5Y+L5oOF6ZO+5o6l55uR5o6nCg==\r\n";

const MailEnvelope Envelope{"monitor@example.test",
                            {"owner@example.test", "Second <second@example.test>"}};

const std::string Password = "s3cret-Pa55";

class Smtp : public testing::Test {
  protected:
    Smtp() { EXPECT_TRUE(makeSelfSignedCertificate(certificates.path())); }

    SmtpAccount accountFor(const SmtpTestServer& server, Mode mode, bool trusted = true) const {
        SmtpAccount account;
        account.tls = mode == Mode::Smtps;
        account.host = "127.0.0.1";
        account.port = server.port();
        if (trusted) account.caFile = (certificates / "cert.pem").string();
        return account;
    }

    TempDir certificates;
};

// Each way of reaching the server delivers the same mail, and TLS is used
// whenever the server offers it, even with no password to protect.
TEST_F(Smtp, DeliversOverEachTransport) {
    for (const auto& [mode, tls] : {std::pair{Mode::Plain, "no"}, std::pair{Mode::StartTls, "yes"},
                                    std::pair{Mode::Smtps, "yes"}}) {
        SmtpTestServer server(mode, certificates.path());
        const SendOutcome sent = sendMail(accountFor(server, mode), Envelope, Message);
        EXPECT_TRUE(sent.delivered) << sent.reason;
        EXPECT_EQ(sent.reason, "");
        const auto mails = server.mails();
        ASSERT_EQ(mails.size(), 1u) << static_cast<int>(mode);
        EXPECT_EQ(mails[0], "mail_from: monitor@example.test\n"
                            "rcpt_to: owner@example.test\n"
                            "rcpt_to: second@example.test\n"
                            "login: \n"
                            "tls: " +
                                std::string(tls) +
                                "\n"
                                "subject: 友情链接\n"
                                "--\n"
                                "友情链接监控\n");
    }
}

// A certificate nobody vouches for is refused, for STARTTLS and for smtps
// alike, and nothing of the mail goes.
TEST_F(Smtp, RefusesAnUntrustedCertificate) {
    for (const Mode mode : {Mode::StartTls, Mode::Smtps}) {
        SmtpTestServer server(mode, certificates.path());
        const SendOutcome sent =
            sendMail(accountFor(server, mode, /*trusted=*/false), Envelope, Message);
        EXPECT_FALSE(sent.delivered);
        EXPECT_THAT(sent.reason, HasSubstr("certificate is not trusted"));
        EXPECT_THAT(sent.reason, HasSubstr(":" + std::to_string(server.port())));
        EXPECT_TRUE(server.mails().empty());
        EXPECT_THAT(server.bytesInClear(), Not(HasSubstr("MAIL FROM")));
    }
}

// A login goes inside TLS; a wrong password and a server without STARTTLS
// are reasons, neither of which shows the password, and a server without
// STARTTLS never sees an AUTH command.
TEST_F(Smtp, LogsInOnlyOverTls) {
    struct Case {
        Mode mode;
        std::string password;
        bool delivered;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {Mode::StartTls, Password, true, ""},
             {Mode::Smtps, Password, true, ""},
             {Mode::StartTls, Password + "x", false, "refused the user name or password"},
             {Mode::Plain, Password, false, "offers no STARTTLS"},
         }) {
        SmtpTestServer server(c.mode, certificates.path(), "monitor", Password);
        SmtpAccount account = accountFor(server, c.mode);
        account.user = "monitor";
        account.password = c.password;
        const SendOutcome sent = sendMail(account, Envelope, Message);
        EXPECT_EQ(sent.delivered, c.delivered) << sent.reason;
        EXPECT_THAT(sent.reason, HasSubstr(c.reason));
        EXPECT_THAT(sent.reason, Not(HasSubstr(Password)));
        EXPECT_EQ(server.mails().size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_THAT(server.mails()[0], HasSubstr("\nlogin: monitor\n"));
        }
        EXPECT_THAT(server.bytesInClear(), Not(HasSubstr("AUTH")));
    }
}

// Mail goes straight to its server: a proxy named by the environment is
// not asked.
TEST_F(Smtp, IgnoresTheEnvironmentsProxy) {
    const ClosedPort deadProxy;
    const ProxyEnvironment environment{
        {"all_proxy", "socks5://127.0.0.1:" + std::to_string(deadProxy.port())},
        {"http_proxy", "http://127.0.0.1:" + std::to_string(deadProxy.port())}};
    SmtpTestServer server(Mode::Plain, certificates.path());
    const SendOutcome sent = sendMail(accountFor(server, Mode::Plain), Envelope, Message);
    EXPECT_TRUE(sent.delivered) << sent.reason;
}

// A server that is down and one that never greets are reasons, within the
// limits given (here a fraction of the real 15 s and 60 s).
TEST_F(Smtp, ServerDownOrSilentIsAReasonInTime) {
    const SendLimits limits{300ms, 1s};
    for (const bool listening : {false, true}) {
        const ClosedPort server(listening ? ClosedPort::Kind::Silent : ClosedPort::Kind::Refusing);
        SmtpAccount account;
        account.host = "127.0.0.1";
        account.port = server.port();
        const auto started = std::chrono::steady_clock::now();
        const SendOutcome sent = sendMail(account, Envelope, Message, limits);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(sent.delivered);
        EXPECT_THAT(sent.reason, HasSubstr("mail via smtp://127.0.0.1:" +
                                           std::to_string(server.port()) + " not sent: "));
        EXPECT_THAT(sent.reason, HasSubstr(listening ? "no answer in time" : "cannot connect"));
        // A second of margin over the whole-mail limit.
        EXPECT_LT(took, 2s) << sent.reason;
    }
}

// What cannot be sent is said before any connection: an authority file
// that is missing or holds no certificate, and addresses that would break
// an SMTP command.
TEST_F(Smtp, RefusesUnusableSettingsBeforeConnecting) {
    const ClosedPort server(ClosedPort::Kind::Silent);
    SmtpAccount account;
    account.host = "127.0.0.1";
    account.port = server.port();
    struct Case {
        std::string caFile;
        MailEnvelope envelope;
        std::string reason;
    };
    const std::string missing = (certificates / "missing.pem").string();
    const std::string notPem = (certificates / "key.pem").string();
    for (const Case& c : std::vector<Case>{
             {missing, Envelope, "the ca_file " + missing + " cannot be read"},
             {notPem, Envelope, "the ca_file " + notPem + " holds no PEM certificate"},
             {"", {"monitor@example.test\r\nRSET", {"a@example.test"}}, "no usable sender"},
             {"", {"monitor@example.test", {}}, "no recipient"},
             {"", {"monitor@example.test", {"a@example.test>\r\nDATA"}}, "is not usable"},
         }) {
        account.caFile = c.caFile;
        const SendOutcome sent = sendMail(account, c.envelope, Message, {300ms, 1s});
        EXPECT_FALSE(sent.delivered);
        EXPECT_THAT(sent.reason, HasSubstr(c.reason));
    }
}

TEST(EnvelopeAddress, TakesTheAddressAndRefusesLineBreaks) {
    for (const auto& [written, address] : std::vector<std::pair<std::string, std::string>>{
             {"owner@example.test", "owner@example.test"},
             {"  owner@example.test ", "owner@example.test"},
             {"Owner <owner@example.test>", "owner@example.test"},
             {"\"A <b>\" <owner@example.test>", "owner@example.test"},
             {"owner@example.test\r\nRCPT TO:<x@example.test>", ""},
             {"", ""},
         })
        EXPECT_EQ(envelopeAddress(written), address) << written;
}

} // namespace
