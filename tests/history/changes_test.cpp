// The changes between two checks of a partner, as a table of pairs.
#include "history/changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lm::history::Change;
using lm::history::PartnerCheck;
using lm::history::StoredVerdict;

// The verdict a stored code names; none for "" (no audit).
std::optional<StoredVerdict> stored(const std::string& code) {
    // An empty code stands for a check with no audit at all, so it gives no verdict rather than
    // being read as one; readThePage then counts it as a page not read.
    if (code.empty()) return std::nullopt;
    return StoredVerdict::read(code);
}

// Builds a check that carries only a verdict and an anchor text. The anchor defaults to one
// keyword so most cases share it, and cases with no link pass "" for it.
PartnerCheck audit(std::string verdict, std::string anchor = "关键词") {
    PartnerCheck c;
    c.audit = stored(verdict);
    c.anchorText = std::move(anchor);
    return c;
}

// A linked check with two engine counts: slot 0 is reported as baidu in the expected codes, and
// slot 3 holds the count named yahoo. Every other count is left unset.
PartnerCheck counted(std::optional<std::int64_t> baidu, std::optional<std::int64_t> yahoo) {
    PartnerCheck c = audit("linked");
    c.counts[0] = baidu;
    c.counts[3] = yahoo;
    return c;
}

// Takes the check by value and returns the copy with its noindex flag set, so it can wrap
// audit(...) inline.
PartnerCheck noindex(PartnerCheck c) {
    c.noindex = true;
    return c;
}

struct ChangeCase {
    std::string name;
    PartnerCheck before, after;
    std::vector<std::string> expected; // "code before after"
};

// Lets gtest name a failing case by its name instead of dumping the bytes of its checks.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class Changes : public testing::TestWithParam<ChangeCase> {};

// Each change is joined as "code before after" so a failure prints in the same form as the
// expected list.
TEST_P(Changes, AreWhatTheTwoChecksDifferIn) {
    std::vector<std::string> found;
    for (const Change& change : lm::history::changesBetween(GetParam().before, GetParam().after))
        found.push_back(std::string(lm::history::changeCode(change.kind)) + " " + change.before +
                        " " + change.after);
    EXPECT_EQ(found, GetParam().expected);
}

// In CountFellByMoreThanHalf, baidu 1000 to 499 is reported because 499 is below half of 1000,
// while yahoo 80 to 40 is exactly half and is not. The last lambda names each instantiation after
// its case, so case names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Changes,
    testing::Values(
        ChangeCase{"EqualChecks", counted(100, 50), counted(100, 50), {}},
        ChangeCase{
            "LinkLost", audit("linked"), audit("not_linked", ""), {"link_lost linked not_linked"}},
        ChangeCase{"NotFollowableLinkLost",
                   audit("linked_not_followable"),
                   audit("not_linked", ""),
                   {"link_lost linked_not_followable not_linked"}},
        // A page the site would not show, or that never came, says nothing of the link.
        ChangeCase{"BlockedIsNoLoss", audit("linked"), audit("blocked", ""), {}},
        ChangeCase{"NotFetchedIsNoLoss", audit("linked"), audit("not_fetched", ""), {}},
        ChangeCase{"LinkFound",
                   audit("not_linked", ""),
                   audit("linked_other_text", "别的"),
                   {"link_found not_linked linked_other_text"}},
        ChangeCase{"AnchorChanged",
                   audit("linked", "旧的"),
                   audit("linked_other_text", "新的"),
                   {"anchor_changed 旧的 新的"}},
        ChangeCase{"BecameNotFollowable",
                   audit("linked"),
                   audit("linked_not_followable"),
                   {"not_followable linked linked_not_followable"}},
        ChangeCase{"BecameFollowable",
                   audit("linked_not_followable"),
                   audit("linked"),
                   {"followable linked_not_followable linked"}},
        ChangeCase{
            "BecameNoindex", audit("linked"), noindex(audit("linked")), {"noindex index noindex"}},
        ChangeCase{"NotFetchedTwice",
                   audit("not_fetched", ""),
                   audit("blocked", ""),
                   {"not_fetched_twice not_fetched blocked"}},
        ChangeCase{"CountFellByMoreThanHalf",
                   counted(1000, 80),
                   counted(499, 40),
                   {"count_fell baidu=1000 baidu=499"}},
        // An unknown count is never a fall, before or after.
        ChangeCase{
            "UnknownCountNeverFalls", counted(std::nullopt, 80), counted(0, std::nullopt), {}}),
    [](const auto& info) { return info.param.name; });

// The link against the last reading of the page, the counts and a page
// unread twice against the check just before.
TEST(ChangesOfLatest, ComparesTheLinkWithTheLastReadingAndTheRestWithThePreviousCheck) {
    // The first argument is the check just before the latest, here unread but still counting baidu
    // 1000. The second is the last check that read the page. So the link is compared with reading,
    // and the count falls from 1000 in unread to 400.
    PartnerCheck reading = counted(1000, 80);
    PartnerCheck unread = audit("not_fetched", "");
    unread.counts[0] = 1000;
    PartnerCheck latest = audit("not_linked", "");
    latest.counts[0] = 400;
    std::vector<std::string> found;
    for (const Change& change : lm::history::changesOfLatest(&unread, &reading, latest))
        found.push_back(std::string(lm::history::changeCode(change.kind)) + " " + change.before +
                        " " + change.after);
    EXPECT_EQ(found, (std::vector<std::string>{"link_lost linked not_linked",
                                               "count_fell baidu=1000 baidu=400"}));
    // With no earlier check on either side there is nothing to compare, so no change is reported.
    EXPECT_TRUE(lm::history::changesOfLatest(nullptr, nullptr, latest).empty());
    EXPECT_TRUE(lm::history::readThePage(stored("not_linked")));
    for (const char* unreadAudit : {"not_fetched", "blocked", "not_html", ""})
        EXPECT_FALSE(lm::history::readThePage(stored(unreadAudit))) << unreadAudit;
}

} // namespace
