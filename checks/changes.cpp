/*
 * Compares two checks of the same partner, an earlier one and a later one, and lists what changed
 * between them. Each change has a kind plus the texts it went from and to. The three helpers sort
 * the audit codes into groups: linked, followable, and not read. changeCode gives each kind its
 * text code, engineCode gives each count index its engine name, and isAlarming picks out the kinds
 * that mean a link was lost or stopped being followable.
 */
#include "checks/changes.h"

namespace lm::checks {
namespace {

// The three audit codes under which a link was seen on the page, whether or not it can be
// followed.
bool linked(const std::string& audit) {
    return audit == "linked" || audit == "linked_other_text" || audit == "linked_not_followable";
}

// A subset of linked: linked_not_followable is linked but not followable.
bool followable(const std::string& audit) {
    return audit == "linked" || audit == "linked_other_text";
}

// The page was not read at all, so its audit says nothing about whether the link is there.
bool unread(const std::string& audit) {
    return audit == "not_fetched" || audit == "blocked";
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
    // Reached only for a value outside the enumerators.
    return "";
}

// Count indexes 0 to 3 name the engines in this order; index 4 or more gives an empty name.
const char* engineCode(std::size_t index) {
    constexpr const char* codes[] = {"baidu", "google", "soso", "yahoo"};
    return index < 4 ? codes[index] : "";
}

bool isAlarming(ChangeKind kind) {
    return kind == ChangeKind::LinkLost || kind == ChangeKind::NotFollowable;
}

// The rules are independent, so one pair can give several changes, in the order of the rules
// below. For example, linked to linked_not_followable with a new anchor gives both AnchorChanged
// and NotFollowable.
std::vector<Change> changesBetween(const PartnerCheck& before, const PartnerCheck& after) {
    std::vector<Change> changes;
    const auto add = [&](ChangeKind kind, std::string from, std::string to) {
        changes.push_back({kind, std::move(from), std::move(to)});
    };
    // Only a page read whole and found without a link is a loss; a page the
    // site would not show, or that did not arrive, says nothing of the link.
    if (linked(before.audit) && after.audit == "not_linked")
        add(ChangeKind::LinkLost, before.audit, after.audit);
    // An unread earlier page never gives LinkFound; only an earlier not_linked does.
    if (before.audit == "not_linked" && linked(after.audit))
        add(ChangeKind::LinkFound, before.audit, after.audit);
    if (linked(before.audit) && linked(after.audit) && before.anchorText != after.anchorText)
        add(ChangeKind::AnchorChanged, before.anchorText, after.anchorText);
    if (followable(before.audit) && after.audit == "linked_not_followable")
        add(ChangeKind::NotFollowable, before.audit, after.audit);
    if (before.audit == "linked_not_followable" && followable(after.audit))
        add(ChangeKind::Followable, before.audit, after.audit);
    // The earlier page must have been read, so that a noindex flag left unset on an unread page
    // does not show up as a new noindex.
    if (!before.noindex && after.noindex && !unread(before.audit))
        add(ChangeKind::Noindex, "index", "noindex");
    if (unread(before.audit) && unread(after.audit))
        add(ChangeKind::NotFetchedTwice, before.audit, after.audit);
    // Example: was 100 and now 49 gives 98 < 100, so the count fell; now 50 gives 100, which is
    // not less than 100, so it did not.
    for (std::size_t i = 0; i < before.counts.size(); ++i) {
        const auto& was = before.counts[i];
        const auto& now = after.counts[i];
        // An unknown count never falls; more than half gone does.
        if (was && now && *now * 2 < *was)
            add(ChangeKind::CountFell, std::string(engineCode(i)) + "=" + std::to_string(*was),
                std::string(engineCode(i)) + "=" + std::to_string(*now));
    }
    return changes;
}

} // namespace lm::checks
