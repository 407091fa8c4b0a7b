#include "history/changes.h"

#include "page/link_audit.h"

namespace lm::history {
namespace {

using Audit = std::optional<StoredVerdict>;

bool is(const Audit& audit, page::AuditVerdict verdict) {
    return audit && *audit == verdict;
}

bool linked(const Audit& audit) {
    return audit && audit->known() && page::verdictHasLink(*audit->known());
}

bool followable(const Audit& audit) {
    return audit && audit->known() && page::verdictHasFollowableLink(*audit->known());
}

bool unread(const Audit& audit) {
    return is(audit, page::AuditVerdict::NotFetched) || is(audit, page::AuditVerdict::Blocked);
}

// The verdict's code as the store holds it, "" without an audit.
std::string code(const Audit& audit) {
    return audit ? audit->code() : std::string();
}

} // namespace

bool isAlarming(ChangeKind kind) {
    return kind == ChangeKind::LinkLost || kind == ChangeKind::NotFollowable;
}

bool readThePage(const Audit& audit) {
    return linked(audit) || is(audit, page::AuditVerdict::NotLinked);
}

std::vector<Change> changesOfLatest(const PartnerCheck* previous, const PartnerCheck* lastReading,
                                    const PartnerCheck& latest) {
    std::vector<Change> changes;
    const auto add = [&](ChangeKind kind, std::string from, std::string to) {
        changes.push_back({kind, std::move(from), std::move(to)});
    };
    // Only a page read whole and found without a link is a loss; a page the
    // site would not show, or that did not arrive, says nothing of the link.
    if (lastReading != nullptr) {
        const PartnerCheck& before = *lastReading;
        if (linked(before.audit) && is(latest.audit, page::AuditVerdict::NotLinked))
            add(ChangeKind::LinkLost, code(before.audit), code(latest.audit));
        if (is(before.audit, page::AuditVerdict::NotLinked) && linked(latest.audit))
            add(ChangeKind::LinkFound, code(before.audit), code(latest.audit));
        if (linked(before.audit) && linked(latest.audit) && before.anchorText != latest.anchorText)
            add(ChangeKind::AnchorChanged, before.anchorText, latest.anchorText);
        if (followable(before.audit) && is(latest.audit, page::AuditVerdict::LinkedNotFollowable))
            add(ChangeKind::NotFollowable, code(before.audit), code(latest.audit));
        if (is(before.audit, page::AuditVerdict::LinkedNotFollowable) && followable(latest.audit))
            add(ChangeKind::Followable, code(before.audit), code(latest.audit));
        if (!before.noindex && latest.noindex) add(ChangeKind::Noindex, "index", "noindex");
    }
    if (previous == nullptr) return changes;
    if (unread(previous->audit) && unread(latest.audit))
        add(ChangeKind::NotFetchedTwice, code(previous->audit), code(latest.audit));
    for (std::size_t i = 0; i < latest.counts.size(); ++i) {
        const auto& was = previous->counts[i];
        const auto& now = latest.counts[i];
        // An unknown count never falls; more than half gone does (counts are
        // never negative, so the difference cannot overflow).
        if (was && now && *now < *was - *now)
            add(ChangeKind::CountFell,
                std::string(checks::engineCode(i)) + "=" + std::to_string(*was),
                std::string(checks::engineCode(i)) + "=" + std::to_string(*now));
    }
    return changes;
}

std::vector<Change> changesBetween(const PartnerCheck& before, const PartnerCheck& after) {
    return changesOfLatest(&before, readThePage(before.audit) ? &before : nullptr, after);
}

} // namespace lm::history
