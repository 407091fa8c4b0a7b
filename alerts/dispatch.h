// The outboxes: what each channel sends after a run, in what order, and what
// it keeps for later. A mail or webhook message that did not arrive stays in
// the check store with its reason and goes at the next run (or when the
// user asks, "发送待发提醒") before any newer one of its channel, until it
// arrives; one that arrived is never sent again on that channel. A desktop
// notice is for now only: delivered or dropped, never kept.
#pragma once

#include "alerts/channel.h"
#include "alerts/digest.h"
#include "history/check_store.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lm::alerts {

// What one channel did in one go.
struct ChannelReport {
    ChannelKind kind = ChannelKind::Mail;
    int delivered = 0;   // messages that arrived now, late ones included
    int waiting = 0;     // messages still in the outbox afterwards
    std::string reason;  // why the first one that did not arrive did not (UTF-8)
    bool absent = false; // the channel's service was not there (Delivery::absent)
};

// Puts the digest's message in the outbox of each mail and webhook channel
// (nothing for an empty digest), then sends what waits there, oldest first,
// stopping a channel at its first failure; a desktop channel gets the
// digest now. Failures are reported, never thrown.
std::vector<ChannelReport> sendNews(history::CheckStore& store, const Digest& digest,
                                    std::span<AlertChannel* const> channels, std::int64_t nowMs);

// Sends what waits in the outboxes of the given channels, as above, and
// composes nothing new.
std::vector<ChannelReport> sendWaiting(history::CheckStore& store,
                                       std::span<AlertChannel* const> channels, std::int64_t nowMs);

// The lines (UTF-8, English) standard error gets of the reports: one for
// each channel whose message did not arrive, none when all arrived or the
// channel's service was not there at all.
std::vector<std::string> deliveryProblems(std::span<const ChannelReport> reports);

} // namespace lm::alerts
