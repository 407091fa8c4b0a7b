// Where a run's news goes. Each channel turns a digest into the message it
// sends and delivers such a message; the outbox (alerts/dispatch.h) decides
// which messages go and keeps those that did not arrive.
#pragma once

#include "alerts/digest.h"
#include "text/code_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lm::alerts {

enum class ChannelKind { Mail, Webhook, Desktop };

// The code of each channel in the store and on standard error.
inline constexpr std::array<text::CodeRow<ChannelKind>, 3> ChannelKindTable{{
    {ChannelKind::Mail, "mail"},
    {ChannelKind::Webhook, "webhook"},
    {ChannelKind::Desktop, "desktop"},
}};
constexpr const auto& codeTable(ChannelKind) {
    return ChannelKindTable;
}

// What one attempt to deliver a message came to.
struct Delivery {
    bool delivered = false;
    // Why it was not delivered, UTF-8, one line in English for standard
    // error ("connect to mail.example.com:25 failed: Connection refused").
    // Never holds a password, a password command's output or a header value
    // of the user's account.
    std::string reason;
    // The channel's service is not there at all (a timer without a desktop
    // has no session bus or notification service): the message is skipped,
    // and a run's end says nothing of it. A test message still says why.
    bool absent = false;
};

class AlertChannel {
  public:
    virtual ~AlertChannel() = default;
    virtual ChannelKind kind() const = 0;
    // The bytes this channel sends for `digest` (the whole mail, the JSON
    // body, the notice's text). The outbox keeps them as they are, so a
    // message sent late is the message the run composed.
    virtual std::string message(const Digest& digest) const = 0;
    // Delivers one message; returns within the channel's time limits, never
    // throws.
    virtual Delivery deliver(std::string_view message) = 0;
    // A test message (the dialog's "发送测试提醒"), delivered now and never
    // kept in an outbox.
    virtual std::string testMessage(std::int64_t nowMs) const = 0;
};

} // namespace lm::alerts
