// What changed for a partner between two of its checks: the link lost or
// found, its anchor text, whether it can be followed, noindex, a page not
// fetched twice running, and engine counts that fell by more than half. The
// window and the command line only show what this finds.
#pragma once

#include "checks/engine_hosts.h"
#include "page/link_audit.h"
#include "text/code_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lm::history {

// An audit's verdict as the store holds it.
using StoredVerdict = text::Coded<page::AuditVerdict>;

// What one row update found that a change is made of.
struct PartnerCheck {
    std::int64_t checkedAtMs = 0;       // when the update began, milliseconds since 1970
    std::optional<StoredVerdict> audit; // the audit's verdict; none without an audit
    std::string anchorText;             // of the best link to the user (UTF-8)
    bool noindex = false;
    // In EngineCodes order: a count the engine's page showed; nothing when
    // it showed none (CheckRecord::knownCount), which is unknown, never 0.
    std::array<std::optional<std::int64_t>, checks::EngineCodes.size()> counts;
};

enum class ChangeKind {
    LinkLost,        // linked before, not linked now (a blocked or unfetched page is no loss)
    LinkFound,       // not linked before, linked now
    AnchorChanged,   // linked both times, with another anchor text
    NotFollowable,   // the link could be followed and now cannot
    Followable,      // the link could not be followed and now can
    Noindex,         // the page is now marked noindex
    NotFetchedTwice, // the page was not fetched, or blocked, both times
    CountFell,       // an engine's count fell by more than half
};

// The codes the command line writes.
inline constexpr std::array<text::CodeRow<ChangeKind>, 8> ChangeKindTable{{
    {ChangeKind::LinkLost, "link_lost"},
    {ChangeKind::LinkFound, "link_found"},
    {ChangeKind::AnchorChanged, "anchor_changed"},
    {ChangeKind::NotFollowable, "not_followable"},
    {ChangeKind::Followable, "followable"},
    {ChangeKind::Noindex, "noindex"},
    {ChangeKind::NotFetchedTwice, "not_fetched_twice"},
    {ChangeKind::CountFell, "count_fell"},
}};
constexpr const auto& codeTable(ChangeKind) {
    return ChangeKindTable;
}
constexpr const char* changeCode(ChangeKind kind) {
    return text::codeOf(kind);
}

struct Change {
    ChangeKind kind;
    // The audit codes, anchor texts or counts concerned; for a count,
    // "engine=count" ("baidu=1230000").
    std::string before, after;
};

// True for an audit that read the partner page: an answer, HTML, not
// blocked; a link found or NotLinked.
bool readThePage(const std::optional<StoredVerdict>& audit);

// The changes a partner's latest check found, in the order of ChangeKind:
// the link, its anchor text, whether it can be followed and noindex against
// `lastReading`, the partner's latest earlier check that read the page, so
// that a page not fetched, blocked or not HTML in between hides no loss; a
// page unread twice and the counts against `previous`, its check just
// before. Either may be missing (null).
std::vector<Change> changesOfLatest(const PartnerCheck* previous, const PartnerCheck* lastReading,
                                    const PartnerCheck& latest);

// The changes from `before` to `after`: changesOfLatest with `before` as
// the previous check, and as the last reading when it read the page.
std::vector<Change> changesBetween(const PartnerCheck& before, const PartnerCheck& after);

// True for the changes a user must hear of at once: the link lost, or no
// longer followable.
bool isAlarming(ChangeKind kind);

} // namespace lm::history
