/*
 * Carries out the end of an update run. It records the day's update for a complete run and
 * composes the run's digest. When the digest has news, or mail or webhook outboxes hold waiting
 * messages, it builds the configured channels plus any desktop channel and sends. Every other case
 * returns before any channel is created. Delivery reports become standard-error lines and can also
 * be handed back to the caller. Helpers turn those reports into a GBK status word, turn
 * monitor.ini problems into terminal-safe lines, and read the wall clock in milliseconds.
 */
#include "app/run_alerts.h"

#include "alerts/channel.h"
#include "alerts/digest.h"
#include "alerts/dispatch.h"
#include "app/alert_channels.h"
#include "text/codec.h"
#include "text/safe_text.h"

#include <chrono>

namespace lm::app {

std::vector<std::string> endOfRunAlerts(history::CheckStore& store,
                                        const history::RunFindings& findings,
                                        const table::LinkTable& table, std::int64_t runsBefore,
                                        bool complete, std::int64_t endedAtMs,
                                        const alerts::MonitorSettings& settings,
                                        const std::function<alerts::AlertChannel*()>& desktop,
                                        std::vector<alerts::ChannelReport>* reports) {
    // The run's number in the store: none when it recorded nothing.
    const std::int64_t lastRun = store.lastRun();
    // The run counts only if the store's last run moved past runsBefore. For example, with
    // runsBefore 41, a last run of 42 gives run 42, while a last run still at 41 gives 0.
    const std::int64_t run = lastRun > runsBefore ? lastRun : 0;
    // A store that cannot record it has said why (standard error).
    if (complete) static_cast<void>(store.recordDayUpdate(run, endedAtMs));
    const alerts::Digest digest = alerts::composeDigest(findings, table, run, endedAtMs);
    std::vector<std::string> lines;
    // An empty digest still leads to sending when a mail or webhook outbox holds waiting messages;
    // the desktop channel has no outbox to check.
    if (digest.empty()) {
        bool waiting = false;
        for (const alerts::ChannelKind kind :
             {alerts::ChannelKind::Mail, alerts::ChannelKind::Webhook})
            waiting = waiting || !store.waitingMessages(text::codeOf(kind)).empty();
        // Nothing to send: no channel is built and reports is left untouched.
        if (!waiting) return lines;
    }
    // Problems found while setting up channels go into lines before any delivery problems.
    const auto channels = alertChannels(settings, &lines);
    std::vector<alerts::AlertChannel*> sending;
    for (const auto& channel : channels)
        sending.push_back(channel.get());
    // The desktop channel is requested only when there is news, the settings enable it and a
    // function was given; it may return null, in which case it is left out.
    if (!digest.empty() && settings.desktop && desktop)
        if (alerts::AlertChannel* notice = desktop()) sending.push_back(notice);
    std::vector<alerts::ChannelReport> sent = alerts::sendNews(store, digest, sending, endedAtMs);
    for (std::string& line : alerts::deliveryProblems(sent))
        lines.push_back(std::move(line));
    // The reports are moved out only after deliveryProblems has read them.
    if (reports != nullptr) *reports = std::move(sent);
    return lines;
}

std::string deliveryStatus(const std::vector<alerts::ChannelReport>& reports) {
    std::string names;
    int waiting = 0;
    for (const alerts::ChannelReport& report : reports) {
        // Reports with no reason, or whose service was absent, are not counted as failed
        // deliveries.
        if (report.reason.empty() || report.absent) continue;
        // Mail and webhook get their own names; any other kind is named as a desktop notice.
        const char* name = report.kind == alerts::ChannelKind::Mail      ? "邮件"
                           : report.kind == alerts::ChannelKind::Webhook ? "Webhook"
                                                                         : "桌面通知";
        names += (names.empty() ? "" : "、") + std::string(name);
        waiting += report.waiting;
    }
    if (names.empty()) return {};
    std::string status = "提醒没有送达：" + names;
    // Waiting messages are summed across the failed channels; for example, 1 and 2 waiting give a
    // total of 3.
    if (waiting > 0) status += "（" + std::to_string(waiting) + " 条待发）";
    // The status is built in UTF-8 and converted by text::gbk for the status line.
    return text::gbk(status);
}

std::vector<std::string> monitorFileLines(const alerts::MonitorFileRead& read) {
    std::vector<std::string> lines;
    // The reason the file was unusable comes first, followed by one line for each problem within
    // the file.
    if (read.result == alerts::MonitorFileRead::Result::Unreadable) lines.push_back(read.problem);
    for (const alerts::MonitorFileProblem& problem : read.file.problems)
        lines.push_back("monitor.ini " + problem.text);
    for (std::string& line : lines)
        line = text::safeText(line, text::SafeFor::Terminal);
    return lines;
}

std::int64_t nowMs() {
    // Follows the system clock, so the value can jump if the clock is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace lm::app
