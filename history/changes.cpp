#include "history/changes.h"

#include "page/link_audit.h"

namespace lm::history {
namespace {

bool is(const std::string& audit, page::AuditVerdict verdict) {
    return page::auditVerdictOfCode(audit) == verdict;
}

bool linked(const std::string& audit) {
    const auto verdict = page::auditVerdictOfCode(audit);
    return verdict && page::verdictHasLink(*verdict);
}

bool followable(const std::string& audit) {
    const auto verdict = page::auditVerdictOfCode(audit);
    return verdict && page::verdictHasFollowableLink(*verdict);
}

bool unread(const std::string& audit) {
    return is(audit, page::AuditVerdict::NotFetched) || is(audit, page::AuditVerdict::Blocked);
}

} // namespace

const char* changeCode(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::LinkLost:
        return "link_lost";
    case ChangeKind::LinkFound:
        return "link_found";
    case ChangeKind::AnchorChanged:
        return "anchor_changed";
    case ChangeKind::NotFollowable:
        return "not_followable";
    case ChangeKind::Followable:
        return "followable";
    case ChangeKind::Noindex:
        return "noindex";
    case ChangeKind::NotFetchedTwice:
        return "not_fetched_twice";
    case ChangeKind::CountFell:
        return "count_fell";
    }
    return "";
}

bool isAlarming(ChangeKind kind) {
    return kind == ChangeKind::LinkLost || kind == ChangeKind::NotFollowable;
}

bool readThePage(const std::string& audit) {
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
            add(ChangeKind::LinkLost, before.audit, latest.audit);
        if (is(before.audit, page::AuditVerdict::NotLinked) && linked(latest.audit))
            add(ChangeKind::LinkFound, before.audit, latest.audit);
        if (linked(before.audit) && linked(latest.audit) && before.anchorText != latest.anchorText)
            add(ChangeKind::AnchorChanged, before.anchorText, latest.anchorText);
        if (followable(before.audit) && is(latest.audit, page::AuditVerdict::LinkedNotFollowable))
            add(ChangeKind::NotFollowable, before.audit, latest.audit);
        if (is(before.audit, page::AuditVerdict::LinkedNotFollowable) && followable(latest.audit))
            add(ChangeKind::Followable, before.audit, latest.audit);
        if (!before.noindex && latest.noindex) add(ChangeKind::Noindex, "index", "noindex");
    }
    if (previous == nullptr) return changes;
    if (unread(previous->audit) && unread(latest.audit))
        add(ChangeKind::NotFetchedTwice, previous->audit, latest.audit);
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
