// The codes the check store writes for a check's kind, its fetch's end, why
// no answer came and the audit's verdict: every value goes in as the code
// below (the bytes of checks.sqlite) and comes back as the same value; a code
// a newer program wrote comes back unknown, kept as it was.
#include "history/check_store.h"

#include "support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lm::checks;
using namespace lm::net;
using namespace lm::page;
using namespace lm::history;
using lm::testsupport::TempDir;

template <class E> struct CodeCase {
    const char* name;
    E value;
    const char* code; // as checks.sqlite holds it
};

const std::vector<CodeCase<CheckKind>> KindCases{
    {"Backlink", CheckKind::Backlink, "backlink"},
    {"BaiduIndex", CheckKind::BaiduIndex, "baidu"},
    {"BaiduSnapshot", CheckKind::BaiduSnapshot, "snapshot"},
    {"GoogleIndex", CheckKind::GoogleIndex, "google"},
    {"SosoIndex", CheckKind::SosoIndex, "soso"},
    {"YahooLinks", CheckKind::YahooLinks, "yahoo"},
};
const std::vector<CodeCase<FetchEnd>> FetchEndCases{
    {"NotRequested", FetchEnd::NotRequested, "not_requested"},
    {"Complete", FetchEnd::Complete, "complete"},
    {"Cap", FetchEnd::Cap, "cap"},
    {"Stall", FetchEnd::Stall, "stall"},
    {"TimeOut", FetchEnd::TimeOut, "timeout"},
    {"Error", FetchEnd::Error, "error"},
};
const std::vector<CodeCase<NoAnswerReason>> NoAnswerCases{
    {"None", NoAnswerReason::None, ""},
    {"NotRequested", NoAnswerReason::NotRequested, "not_requested"},
    {"NameNotResolved", NoAnswerReason::NameNotResolved, "name_not_resolved"},
    {"Refused", NoAnswerReason::Refused, "refused"},
    {"TimeOut", NoAnswerReason::TimeOut, "timeout"},
    {"Tls", NoAnswerReason::Tls, "tls"},
    {"Other", NoAnswerReason::Other, "other"},
    {"CheckFailed", NoAnswerReason::CheckFailed, "check_failed"},
};
const std::vector<CodeCase<AuditVerdict>> VerdictCases{
    {"Linked", AuditVerdict::Linked, "linked"},
    {"LinkedOtherText", AuditVerdict::LinkedOtherText, "linked_other_text"},
    {"LinkedNotFollowable", AuditVerdict::LinkedNotFollowable, "linked_not_followable"},
    {"NotLinked", AuditVerdict::NotLinked, "not_linked"},
    {"Blocked", AuditVerdict::Blocked, "blocked"},
    {"NotFetched", AuditVerdict::NotFetched, "not_fetched"},
    {"NotHtml", AuditVerdict::NotHtml, "not_html"},
};

// A row update of partner `domain` with its six checks and an audit.
RowRecord rowRecord(const std::string& domain) {
    RowRecord r;
    r.row = 1;
    r.domain = domain;
    r.target = "mysite.example";
    r.keyword = "kw";
    r.checkedAt = std::chrono::system_clock::time_point(std::chrono::hours(24 * 19000));
    for (std::size_t k = 0; k < CheckKinds; ++k) {
        CheckRecord& c = r.checks[k];
        c.kind = static_cast<CheckKind>(k);
        c.ran = true;
        c.answered = true;
        c.facts.end = FetchEnd::Complete;
        c.facts.noAnswer = NoAnswerReason::None;
        c.cells = k == 0 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"1"};
    }
    r.audit = LinkAudit{};
    return r;
}

// A store of one row update per case, each of its own partner "<name>.example".
struct Store {
    TempDir dir;
    std::unique_ptr<CheckStore> store;
    Store() : store(CheckStore::openForWriting(dir / "checks.sqlite").store) {}

    // The column `column` of the backlink check row of partner `domain`, as
    // the file holds it.
    std::string stored(const std::string& domain, const char* column,
                       const char* kind = "backlink") const {
        sqlite3* db = nullptr;
        sqlite3_open_v2((dir / "checks.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        const std::string sql =
            std::string("SELECT ") + column + " FROM checks WHERE domain = ?1 AND kind = ?2";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        sqlite3_bind_text(s, 1, domain.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, kind, -1, SQLITE_TRANSIENT);
        std::string text = "(no row)";
        if (sqlite3_step(s) == SQLITE_ROW) {
            const auto* p = sqlite3_column_text(s, 0);
            text = p == nullptr ? "(null)" : reinterpret_cast<const char*>(p);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return text;
    }
};

// Records one row update per case with `set` applied, then checks the code
// in the file and the value `read` gives back.
template <class E>
void roundTrip(const std::vector<CodeCase<E>>& cases, const char* column,
               const std::function<void(RowRecord&, E)>& set,
               const std::function<std::optional<E>(const StoredUpdate&)>& read) {
    Store s;
    ASSERT_TRUE(s.store);
    for (const CodeCase<E>& c : cases) {
        RowRecord r = rowRecord(std::string(c.name) + ".example");
        set(r, c.value);
        s.store->record(std::move(r));
    }
    for (const CodeCase<E>& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = std::string(c.name) + ".example";
        EXPECT_EQ(s.stored(domain, column), c.code);
        const auto update = s.store->latest(domain, "mysite.example", "kw");
        ASSERT_TRUE(update);
        EXPECT_EQ(read(*update), c.value);
    }
}

TEST(StoredCodes, EveryCheckKindGoesInAsItsCodeAndComesBack) {
    Store s;
    ASSERT_TRUE(s.store);
    s.store->record(rowRecord("a.example"));
    const auto update = s.store->latest("a.example", "mysite.example", "kw");
    ASSERT_TRUE(update);
    ASSERT_EQ(update->checks.size(), KindCases.size());
    for (std::size_t i = 0; i < KindCases.size(); ++i) {
        const CodeCase<CheckKind>& c = KindCases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.stored("a.example", "kind", c.code), c.code);
        EXPECT_EQ(update->checks[i].kind.known(), c.value);
        EXPECT_EQ(update->check(c.value), &update->checks[i]);
        EXPECT_EQ(checkKindOfColumn(checkKindInfo(c.value).columns[0]), c.value);
    }
}

TEST(StoredCodes, EveryFetchEndGoesInAsItsCodeAndComesBack) {
    roundTrip<FetchEnd>(
        FetchEndCases, "fetch_end", [](RowRecord& r, FetchEnd e) { r.checks[0].facts.end = e; },
        [](const StoredUpdate& u) { return u.check(CheckKind::Backlink)->fetchEnd.known(); });
}

TEST(StoredCodes, EveryNoAnswerReasonGoesInAsItsCodeAndComesBack) {
    roundTrip<NoAnswerReason>(
        NoAnswerCases, "no_answer",
        [](RowRecord& r, NoAnswerReason why) {
            r.checks[0].answered = why == NoAnswerReason::None;
            r.checks[0].facts.noAnswer = why;
        },
        [](const StoredUpdate& u) { return u.check(CheckKind::Backlink)->noAnswer.known(); });
}

TEST(StoredCodes, EveryAuditVerdictGoesInAsItsCodeAndComesBack) {
    roundTrip<AuditVerdict>(
        VerdictCases, "audit", [](RowRecord& r, AuditVerdict v) { r.auditResult()->verdict = v; },
        [](const StoredUpdate& u) { return u.audit->verdict.known(); });
}

// A newer program may write a check, a fetch end, a reason or a verdict this
// one does not know: the update still reads, the code comes back unknown and
// as it was, and nothing takes it for a value this program knows.
TEST(StoredCodes, ACodeOfANewerProgramIsKeptAsItWasAndKnownAsNothing) {
    Store s;
    ASSERT_TRUE(s.store);
    s.store->record(rowRecord("a.example"));
    s.store->record(rowRecord("a.example"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((s.dir / "checks.sqlite").c_str(), &db), SQLITE_OK);
        const char* newer = "UPDATE checks SET kind = 'bing' WHERE kind = 'yahoo';"
                            "UPDATE checks SET fetch_end = 'gave_up', no_answer = 'unplugged' "
                            "WHERE kind = 'backlink';"
                            "UPDATE checks SET audit = 'linked_twice' WHERE kind = 'backlink' AND "
                            "update_id = (SELECT max(update_id) FROM checks)";
        ASSERT_EQ(sqlite3_exec(db, newer, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto opened = CheckStore::openForReading(s.dir / "checks.sqlite");
    ASSERT_TRUE(opened.store) << opened.notice;
    const auto update = opened.store->latest("a.example", "mysite.example", "kw");
    ASSERT_TRUE(update);
    ASSERT_EQ(update->checks.size(), CheckKinds);
    const StoredCheck& last = update->checks.back();
    EXPECT_FALSE(last.kind.known());
    EXPECT_EQ(last.kind.code(), "bing");
    EXPECT_EQ(update->check(CheckKind::YahooLinks), nullptr);
    const StoredCheck* backlink = update->check(CheckKind::Backlink);
    ASSERT_NE(backlink, nullptr);
    EXPECT_FALSE(backlink->fetchEnd.known());
    EXPECT_EQ(backlink->fetchEnd.code(), "gave_up");
    EXPECT_FALSE(backlink->noAnswer.known());
    EXPECT_EQ(backlink->noAnswer.code(), "unplugged");
    ASSERT_TRUE(update->audit);
    EXPECT_FALSE(update->audit->verdict.known());
    EXPECT_EQ(update->audit->verdict.code(), "linked_twice");
    // An unknown verdict neither loses nor finds a link, and reads no page.
    EXPECT_TRUE(opened.store->latestChanges("a.example", "mysite.example", "kw").empty());
    const auto points = opened.store->historyPoints("a.example", "mysite.example", "kw", -1);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_TRUE(points[1].check.audit);
    EXPECT_EQ(points[1].check.audit->code(), "linked_twice");
    EXPECT_FALSE(readThePage(points[1].check.audit));
}

} // namespace
