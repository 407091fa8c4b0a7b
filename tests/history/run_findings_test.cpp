// The findings of a run and the marks of cells, judged without a window:
// tables of plain facts, then the store-backed reading of a few runs (a
// standing state said once, identical rows one partner, rows named as the
// window shows them).
#include "history/run_findings.h"

#include "checks/check_recorder.h"
#include "history/check_store.h"
#include "support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lm::history::CellMark;
using lm::history::Change;
using lm::history::ChangeKind;
using lm::history::Finding;
using lm::history::LinkCell;
using lm::history::PageState;
using lm::history::PartnerFacts;

// Facts of a partner whose update this run kept, with the page in `page`; every other fact keeps
// its default.
PartnerFacts updated(PageState page = PageState::Read) {
    PartnerFacts facts;
    facts.updated = true;
    facts.page = page;
    return facts;
}

struct JudgeCase {
    std::string name;
    PartnerFacts facts;
    std::vector<Finding> expected;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class JudgePartner : public testing::TestWithParam<JudgeCase> {};

// The findings are compared as a vector, so their order counts as well as their presence (see
// "AllInOrder").
TEST_P(JudgePartner, FindsWhatNeedsAPerson) {
    EXPECT_EQ(lm::history::judgePartner(GetParam().facts), GetParam().expected);
}

JudgeCase with(std::string name, PartnerFacts facts, std::vector<Finding> expected) {
    return {std::move(name), std::move(facts), std::move(expected)};
}

// Each change gets only its kind; the two texts stay empty, since the judgement here rests on
// kinds alone.
PartnerFacts changed(std::vector<ChangeKind> kinds) {
    PartnerFacts facts = updated();
    for (const ChangeKind kind : kinds)
        facts.changes.push_back({kind, "", ""});
    return facts;
}

// `before` is the page state of the previous update; nullopt means this is the partner's first
// update.
PartnerFacts earlier(PageState page, std::optional<PageState> before) {
    PartnerFacts facts = updated(page);
    facts.earlierPage = before;
    return facts;
}

// Sets the backlink cell's summary next to what the audit found: whether it saw a link at all, and
// whether that link was a proper one.
PartnerFacts cell(LinkCell linkCell, bool hasLink, bool linked) {
    PartnerFacts facts = updated();
    facts.linkCell = linkCell;
    facts.auditHasLink = hasLink;
    facts.auditLinked = linked;
    return facts;
}

// Combines a lost link, a blocked page, two unanswered pages and a hidden count. `isUpdated` says
// whether the store kept this run's update, which decides how many of these findings are said.
PartnerFacts notAnswered(bool isUpdated) {
    PartnerFacts facts = changed({ChangeKind::LinkLost});
    facts.updated = isUpdated;
    facts.page = PageState::Blocked;
    facts.pagesNotAnswered = 2;
    facts.countNotShown = true;
    return facts;
}

// Only a lost link and a link that cannot be followed count among the changes. A blocked or
// non-HTML page is said only when it differs from the previous update's state. A cell is
// contradicted only when it says no link or suspicious while the audit found a proper link.
INSTANTIATE_TEST_SUITE_P(
    Facts, JudgePartner,
    testing::Values(
        with("NothingNew", updated(), {}),
        with("LinkLost", changed({ChangeKind::LinkLost}), {Finding::LinkLost}),
        with("NotFollowable", changed({ChangeKind::NotFollowable}), {Finding::NotFollowable}),
        with("OtherChangesAreNoFinding",
             changed({ChangeKind::LinkFound, ChangeKind::NotFetchedTwice, ChangeKind::CountFell}),
             {}),
        with("BlockedOnTheFirstUpdate", earlier(PageState::Blocked, std::nullopt),
             {Finding::Blocked}),
        with("BlockedAfterAReading", earlier(PageState::Blocked, PageState::Read),
             {Finding::Blocked}),
        with("BlockedAgainIsNotSaid", earlier(PageState::Blocked, PageState::Blocked), {}),
        with("NotHtmlOnTheFirstUpdate", earlier(PageState::NotHtml, std::nullopt),
             {Finding::NotHtml}),
        with("NotHtmlAfterBlocked", earlier(PageState::NotHtml, PageState::Blocked),
             {Finding::NotHtml}),
        with("NotHtmlAgainIsNotSaid", earlier(PageState::NotHtml, PageState::NotHtml), {}),
        with("CellSaysNoLinkAuditFoundOne", cell(LinkCell::NoLink, true, false),
             {Finding::AuditLinked}),
        with("CellSuspiciousAuditLinked", cell(LinkCell::Suspicious, true, true),
             {Finding::AuditLinked}),
        with("CellSuspiciousAuditOtherText", cell(LinkCell::Suspicious, true, false), {}),
        with("CellNormalIsTheMarksNotTheSummarys", cell(LinkCell::Normal, false, false), {}),
        with("AllInOrder", notAnswered(true),
             {Finding::LinkLost, Finding::NotAnswered, Finding::Blocked, Finding::CountNotShown}),
        // An update that the store did not keep in this run says nothing but
        // the pages the run itself saw unanswered.
        with("NotUpdatedThisRun", notAnswered(false), {Finding::NotAnswered})),
    [](const auto& info) { return info.param.name; });

// A stored update with its backlink check and one engine check.
struct UpdateFacts {
    // The defaults describe a fully answered update whose audit reads Linked, with a Baidu index
    // check at status 200. Each case changes one or two fields through designated initializers.
    bool backlinkAnswered = true;
    std::optional<lm::page::AuditVerdict> verdict = lm::page::AuditVerdict::Linked; // none: no audit
    lm::checks::CheckKind engine = lm::checks::CheckKind::BaiduIndex;
    bool engineAnswered = true;
    long engineStatus = 200;
    bool noCount = false;
};

// Builds a stored update with exactly two checks, backlink first and then the one engine check. An
// audit is attached only when a verdict is given.
lm::history::StoredUpdate storedUpdate(const UpdateFacts& f) {
    lm::history::StoredUpdate update;
    lm::history::StoredCheck backlink;
    backlink.kind = lm::checks::CheckKind::Backlink;
    backlink.ran = true;
    backlink.answered = f.backlinkAnswered;
    update.checks.push_back(backlink);
    lm::history::StoredCheck engine;
    engine.kind = f.engine;
    engine.ran = true;
    engine.answered = f.engineAnswered;
    engine.httpStatus = f.engineStatus;
    engine.noCountOnEnginePage = f.noCount;
    update.checks.push_back(engine);
    if (f.verdict) {
        lm::history::StoredAudit audit;
        audit.verdict = *f.verdict;
        update.audit = audit;
    }
    return update;
}

struct MarkCase {
    std::string name;
    int column;
    std::string cellUtf8;
    std::optional<UpdateFacts> latest; // none: never checked
    // Whether the alarm is raised for this cell. In the cases it wins over the audit's
    // disagreement.
    bool alarm;
    CellMark expected;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class CellMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(CellMarks, SayWhatTheCellCannotShow) {
    const MarkCase& c = GetParam();
    // The update is passed as a pointer, null for a partner never checked. The cell text is turned
    // into GBK as the table holds it.
    const auto update = c.latest ? std::optional(storedUpdate(*c.latest)) : std::nullopt;
    EXPECT_EQ(lm::history::cellMark(c.column, lm::text::gbk(c.cellUtf8),
                                    update ? &*update : nullptr, c.alarm),
              c.expected);
}

namespace col = lm::table::col;

// Domain marks come from the text alone. A never-checked cell gets no mark even with the alarm. An
// audit that fetched nothing though the page answered leaves no mark. A 403 or 429 on the snapshot
// counts as refused, but a missing count there does not. The Google column finds no check of its
// own here, since the stored engine check is Baidu's index.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellMarks,
    testing::Values(
        MarkCase{"DomainAsHost", col::Domain, "www.example.com", {}, false, CellMark::None},
        MarkCase{"DomainAsAddress",
                 col::Domain,
                 "http://www.example.com/a",
                 {},
                 false,
                 CellMark::DomainAddress},
        MarkCase{"DomainOfPunctuation", col::Domain, "...", {}, false, CellMark::DomainPunctuation},
        MarkCase{"NeverChecked", col::Backlink, "正常", {}, true, CellMark::None},
        MarkCase{"AgreesWithTheAudit", col::Backlink, "正常", UpdateFacts{}, false, CellMark::None},
        MarkCase{"AlarmFirst", col::Backlink, "正常", UpdateFacts{.verdict = lm::page::AuditVerdict::NotLinked}, true,
                 CellMark::LinkAlarm},
        MarkCase{"AuditFoundNoLink", col::Backlink, "正常", UpdateFacts{.verdict = lm::page::AuditVerdict::NotLinked},
                 false, CellMark::AuditDisagrees},
        MarkCase{"AuditFoundALink", col::Backlink, "没有链接", UpdateFacts{}, false,
                 CellMark::AuditDisagrees},
        MarkCase{"NoAnswer", col::Backlink, "正常",
                 UpdateFacts{.backlinkAnswered = false, .verdict = std::nullopt}, false,
                 CellMark::PageNotRead},
        MarkCase{"BlockedOnQuality", col::Quality, "3", UpdateFacts{.verdict = lm::page::AuditVerdict::Blocked}, false,
                 CellMark::PageNotRead},
        MarkCase{"NotHtml", col::Backlink, "没有链接", UpdateFacts{.verdict = lm::page::AuditVerdict::NotHtml}, false,
                 CellMark::PageNotRead},
        MarkCase{"AnsweredButNotFetched", col::Backlink, "没有链接",
                 UpdateFacts{.verdict = lm::page::AuditVerdict::NotFetched}, false, CellMark::None},
        MarkCase{"EngineNoAnswer", col::BaiduIndex, "0", UpdateFacts{.engineAnswered = false},
                 false, CellMark::EngineNotAnswered},
        MarkCase{"EngineShowedNoCount", col::BaiduIndex, "0", UpdateFacts{.noCount = true}, false,
                 CellMark::CountNotShown},
        MarkCase{"SnapshotRefused403", col::BaiduSnapshot, "不在首页",
                 UpdateFacts{.engine = lm::checks::CheckKind::BaiduSnapshot, .engineStatus = 403}, false,
                 CellMark::EngineRefused},
        MarkCase{"SnapshotRefused429", col::BaiduSnapshot, "不在首页",
                 UpdateFacts{.engine = lm::checks::CheckKind::BaiduSnapshot, .engineStatus = 429}, false,
                 CellMark::EngineRefused},
        MarkCase{"SnapshotNoCountIsNoMark", col::BaiduSnapshot, "不在首页",
                 UpdateFacts{.engine = lm::checks::CheckKind::BaiduSnapshot, .noCount = true}, false, CellMark::None},
        MarkCase{"OtherColumnOfAnEngine", col::GoogleIndex, "0", UpdateFacts{.noCount = true},
                 false, CellMark::None}),
    [](const auto& info) { return info.param.name; });

TEST(RowName, IsTheHeadingWithThePositionWhereTheyDiffer) {
    struct Case {
        const char* heading;
        int row;
        const char* expected;
    };
    // Heading and position are compared as text, so "07" and 7 differ and both are shown. An empty
    // heading leaves only the position.
    for (const Case& c : {Case{"7", 7, "序列 7"}, Case{"8", 7, "序列 8（第 7 行）"},
                          Case{"", 7, "第 7 行"}, Case{"07", 7, "序列 07（第 7 行）"}})
        EXPECT_EQ(lm::history::rowName(c.heading, c.row), c.expected) << c.heading;
}

// Records one update of a partner whose page was in `verdict` (not_fetched:
// no answer at all) in run `run`.
void record(lm::history::CheckStore& store, const std::string& domain, std::uint64_t run,
            lm::page::AuditVerdict verdict) {
    lm::checks::RowRecord r;
    r.run = run;
    r.row = 1;
    r.domain = domain;
    r.target = "mysite.example";
    r.keyword = "kw";
    // Every check kind is filled. Only check 0 follows the verdict: it goes unanswered for
    // NotFetched and gets status 403 for Blocked. All others answer with 200.
    for (std::size_t k = 0; k < lm::checks::CheckKinds; ++k) {
        lm::checks::CheckRecord& c = r.checks[k];
        c.kind = static_cast<lm::checks::CheckKind>(k);
        c.ran = true;
        c.answered = k != 0 || verdict != lm::page::AuditVerdict::NotFetched;
        c.facts.status = verdict == lm::page::AuditVerdict::Blocked && k == 0 ? 403 : 200;
    }
    lm::page::LinkAudit audit;
    audit.verdict = verdict;
    r.audit = audit;
    store.record(std::move(r));
}

// Blocked, no answer, blocked again, then a reading and blocked once more:
// the site's blocking is said when it begins, and the page without answer
// in between does not make it begin anew. Two identical rows are one
// partner, named by both rows' headings.
TEST(RunFindings, AStandingStateIsSaidWhenItBegins) {
    using lm::page::AuditVerdict;
    lm::testsupport::TempDir dir;
    auto opened = lm::history::CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store) << opened.notice;
    lm::history::CheckStore& store = *opened.store;
    lm::table::LinkTable table;
    // Rows 1 and 3 have the same domain, target and keyword, so they are one partner. Row 2
    // differs and is not part of the run.
    for (int row = 1; row <= 3; ++row) {
        table.appendPartnerRow();
        table.setCellText(row, col::Domain, row == 2 ? "other.example" : "site.example");
        table.setCellText(row, col::Target, "mysite.example");
        table.setCellText(row, col::Keyword, "kw");
    }
    // Row 3's heading differs from its position, so its name carries both; row 1 is named by its
    // heading alone.
    table.setCellText(3, col::Heading, "9");
    lm::checks::RunEnd run;
    // The run covers rows 1 and 3, and row 3 saw one page unanswered. That count shows on the
    // merged partner below.
    run.rows = {{.row = table.rowId(1)}, {.row = table.rowId(3), .pagesNotAnswered = 1}};
    // Each run records the verdict once for each of the two identical rows, then judges the
    // findings of that run.
    const auto blockedNow = [&](std::uint64_t id, AuditVerdict verdict) {
        record(store, "site.example", id, verdict);
        record(store, "site.example", id, verdict);
        const auto findings = lm::history::runFindings(table, &store, run, store.lastRun() - 1);
        EXPECT_EQ(findings.partners.size(), 1u);
        // Returning early keeps the indexing below from running on an empty list after the size
        // expectation has already failed.
        if (findings.partners.empty()) return false;
        EXPECT_EQ(findings.partners[0].rows, (std::vector<int>{1, 3}));
        EXPECT_EQ(lm::history::rowNames(table, findings.partners[0].rows),
                  "序列 1、序列 9（第 3 行）");
        EXPECT_EQ(findings.partners[0].pagesNotAnswered, 1);
        return findings.partners[0].has(Finding::Blocked);
    };
    // Runs 1 through 5 read Blocked, NotFetched, Blocked, Linked, Blocked. Blocking is said in run
    // 1 and again in run 5, after run 4's reading. Run 3 is silent because only run 2's unanswered
    // page lies between it and run 1.
    EXPECT_TRUE(blockedNow(1, AuditVerdict::Blocked));
    EXPECT_FALSE(blockedNow(2, AuditVerdict::NotFetched));
    EXPECT_FALSE(blockedNow(3, AuditVerdict::Blocked));
    EXPECT_FALSE(blockedNow(4, AuditVerdict::Linked));
    EXPECT_TRUE(blockedNow(5, AuditVerdict::Blocked));
}

} // namespace
