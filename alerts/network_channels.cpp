/*
 * Builds the network alert channels from the monitor settings and implements them: a mail channel
 * that sends through net::sendMail and a webhook channel that posts JSON through net::postJson.
 * networkChannels decides which channels exist. Each channel then turns a digest into a message,
 * delivers that message, or makes a test message. The mail channel runs the password command at
 * every delivery, so no password stays in the channel between sends.
 */
#include "alerts/network_channels.h"

#include "alerts/password_command.h"
#include "net/post.h"
#include "net/smtp.h"

#include <algorithm>

namespace lm::alerts {

namespace {

// The subject of the test mail, which is also the first line of its body.
constexpr std::string_view TestSubject = "友情链接监控：测试提醒";

// The mail server as a reason names it.
std::string serverName(const SmtpServer& server) {
    return std::string(server.tls ? "smtps://" : "smtp://") + server.host + ":" +
           std::to_string(server.port);
}

class MailChannel final : public AlertChannel {
  public:
    // This dereferences settings.smtp, so the channel may only be built when smtp is set, which
    // networkChannels checks first.
    explicit MailChannel(const MonitorSettings& settings)
        : addressing_{settings.mailFrom, settings.mailTo}, server_(*settings.smtp),
          user_(settings.smtpUser), passwordCommand_(settings.smtpPasswordCommand),
          caFile_(settings.caFile) {}

    ChannelKind kind() const override { return ChannelKind::Mail; }

    std::string message(const Digest& digest) const override {
        return digestMail(digest, addressing_);
    }

    Delivery deliver(std::string_view message) override {
        net::SmtpAccount account;
        account.tls = server_.tls;
        account.host = server_.host;
        account.port = server_.port;
        account.user = user_;
        account.caFile = caFile_;
        // The password is asked for at each send and forgotten after it: a
        // digest may wait in the outbox for days.
        if (!user_.empty()) {
            PasswordCommandResult password = runPasswordCommand(passwordCommand_);
            if (!password.ok)
                return {false, "mail via " + serverName(server_) + " not sent: " + password.reason};
            account.password = std::move(password.password);
        }
        const net::SendOutcome sent =
            net::sendMail(account, {addressing_.from, addressing_.to}, message);
        // Zeroes this copy of the password whatever the send's outcome, before account goes out of
        // scope.
        std::fill(account.password.begin(), account.password.end(), '\0');
        return {sent.delivered, sent.reason};
    }

    std::string testMessage(std::int64_t nowMs) const override {
        // Fits isoTime's text to the body: the character at index 10 becomes a space and the last
        // character is dropped, with the zone written out as UTC below.
        std::string when = isoTime(nowMs);
        when[10] = ' ';
        when.pop_back();
        const std::string body =
            std::string(TestSubject) +
            "\r\n\r\n这是一封测试提醒：收到它，说明友情链接监控的邮件提醒已设置好。"
            "\r\n发送于 " +
            when + " UTC\r\n";
        return plainTextMail(addressing_, TestSubject, body, nowMs,
                             "test-" + std::to_string(nowMs));
    }

  private:
    MailAddressing addressing_;
    SmtpServer server_;
    std::string user_, passwordCommand_, caFile_;
};

class WebhookChannel final : public AlertChannel {
  public:
    explicit WebhookChannel(const MonitorSettings& settings)
        : address_(settings.webhook), caFile_(settings.caFile) {}

    ChannelKind kind() const override { return ChannelKind::Webhook; }

    std::string message(const Digest& digest) const override { return digestJson(digest); }

    Delivery deliver(std::string_view message) override {
        const net::SendOutcome sent = net::postJson(address_, message, caFile_);
        return {sent.delivered, sent.reason};
    }

    // A digest's shape with no findings, marked as a test, so that the
    // receiving end can be tried without a real run.
    std::string testMessage(std::int64_t nowMs) const override {
        return "{\"test\": true, \"run\": 0, \"finished_at\": \"" + isoTime(nowMs) +
               "\", \"findings\": []}";
    }

  private:
    std::string address_, caFile_;
};

} // namespace

std::vector<std::unique_ptr<AlertChannel>> networkChannels(const MonitorSettings& settings,
                                                           std::vector<std::string>* problems) {
    std::vector<std::unique_ptr<AlertChannel>> channels;
    // Problems are dropped when the caller passes nullptr, so every branch below can report
    // without checking.
    const auto problem = [problems](std::string text) {
        if (problems != nullptr) problems->push_back(std::move(text));
    };

    std::vector<std::string> missing;
    if (settings.mailTo.empty()) missing.push_back("mail_to");
    if (settings.mailFrom.empty()) missing.push_back("mail_from");
    if (!settings.smtp) missing.push_back("smtp");
    // Mail counts as wanted when any of the five mail keys is set. With none set, mail is simply
    // absent and no problem is reported. If only smtp_user is set, missing holds three keys but
    // mail is still wanted, so the problem names all three.
    const bool mailWanted =
        missing.size() < 3 || !settings.smtpUser.empty() || !settings.smtpPasswordCommand.empty();
    if (mailWanted) {
        std::string lacks;
        // Joins the missing keys in the order they were checked, e.g. "mail_to, smtp"; one key
        // takes "is", two or three take "are".
        for (const std::string& key : missing)
            lacks += (lacks.empty() ? "" : ", ") + key;
        if (!missing.empty()) {
            problem("no mail is sent: it needs mail_to, mail_from and smtp, and " + lacks +
                    (missing.size() == 1 ? " is" : " are") + " not set");
        } else if (settings.smtpUser.empty() != settings.smtpPasswordCommand.empty()) {
            // A login without its password, or a password command with no
            // one to log in as, is a setting half made; neither is guessed.
            problem(settings.smtpUser.empty()
                        ? "no mail is sent: smtp_password_command is set but smtp_user is not"
                        : "no mail is sent: smtp_user is set but smtp_password_command is not");
        } else {
            // An empty user and an empty password command together mean sending without a login,
            // and the command is never run.
            channels.push_back(std::make_unique<MailChannel>(settings));
        }
    }
    if (!settings.webhook.empty()) channels.push_back(std::make_unique<WebhookChannel>(settings));
    return channels;
}

} // namespace lm::alerts
