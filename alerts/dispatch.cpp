#include "alerts/dispatch.h"

#include <mutex>

namespace lm::alerts {
namespace {

// One sender at a time in this process: the window's "发送待发提醒" and the
// end of a run may both reach for the same outbox, and a message read as
// waiting by both would go twice.
std::mutex& sendingLock() {
    static std::mutex lock;
    return lock;
}

// Sends the waiting messages of `channel`'s outbox, oldest first, stopping at
// the first that does not arrive; `unkept` (when not empty) is a message that
// could not be kept in the outbox and goes after them, now or never.
void sendOutbox(history::CheckStore& store, AlertChannel& channel, std::int64_t nowMs,
                const std::string& unkept, ChannelReport& report) {
    const std::string code = text::codeOf(channel.kind());
    const std::vector<history::OutboxMessage> waiting = store.waitingMessages(code);
    std::size_t sent = 0;
    for (; sent < waiting.size(); ++sent) {
        const history::OutboxMessage& message = waiting[sent];
        const Delivery delivery = channel.deliver(message.message);
        if (!delivery.delivered) {
            report.reason = delivery.reason;
            // The message waits on whatever the store says; its reason is
            // what the next attempt is measured against.
            static_cast<void>(store.noteFailure(message.id, delivery.reason));
            break;
        }
        ++report.delivered;
        // A store that cannot note it says so itself; the message may then
        // go again, which is better than never.
        static_cast<void>(store.markDelivered(message.id, nowMs));
    }
    report.waiting = static_cast<int>(waiting.size() - sent);
    if (unkept.empty()) return;
    if (sent < waiting.size()) {
        // Older messages still wait: the new one may not pass them.
        report.reason += "; the newest message could not be kept in the check store and is lost";
        return;
    }
    const Delivery delivery = channel.deliver(unkept);
    if (delivery.delivered) {
        ++report.delivered;
    } else {
        report.reason =
            delivery.reason + "; the message could not be kept in the check store and is lost";
    }
}

std::vector<ChannelReport> send(history::CheckStore& store, const Digest* digest,
                                std::span<AlertChannel* const> channels, std::int64_t nowMs) {
    std::lock_guard lock(sendingLock());
    std::vector<ChannelReport> reports;
    for (AlertChannel* channel : channels) {
        if (channel == nullptr) continue;
        ChannelReport report;
        report.kind = channel->kind();
        if (channel->kind() == ChannelKind::Desktop) {
            // For now only: shown or dropped, never kept.
            if (digest == nullptr || digest->empty()) continue;
            const Delivery delivery = channel->deliver(channel->message(*digest));
            if (delivery.delivered)
                report.delivered = 1;
            else
                report.reason = delivery.reason;
            report.absent = delivery.absent;
            reports.push_back(std::move(report));
            continue;
        }
        std::string unkept;
        if (digest != nullptr && !digest->empty()) {
            std::string message = channel->message(*digest);
            if (!store.addToOutbox(text::codeOf(channel->kind()), digest->run, nowMs, message))
                unkept = std::move(message);
        }
        sendOutbox(store, *channel, nowMs, unkept, report);
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace

std::vector<ChannelReport> sendNews(history::CheckStore& store, const Digest& digest,
                                    std::span<AlertChannel* const> channels, std::int64_t nowMs) {
    return send(store, &digest, channels, nowMs);
}

std::vector<ChannelReport> sendWaiting(history::CheckStore& store,
                                       std::span<AlertChannel* const> channels,
                                       std::int64_t nowMs) {
    return send(store, nullptr, channels, nowMs);
}

std::vector<std::string> deliveryProblems(std::span<const ChannelReport> reports) {
    std::vector<std::string> lines;
    for (const ChannelReport& report : reports) {
        if (report.reason.empty() || report.absent) continue;
        const std::string code = text::codeOf(report.kind);
        if (report.kind == ChannelKind::Desktop) {
            lines.push_back("the desktop notice was not shown (" + report.reason + ")");
            continue;
        }
        std::string line = "the " + code + " digest was not delivered (" + report.reason + ")";
        if (report.waiting > 0)
            line += "; " + std::to_string(report.waiting) +
                    (report.waiting == 1 ? " message waits" : " messages wait") +
                    " in its outbox for the next run";
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace lm::alerts
