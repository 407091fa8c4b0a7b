// The audit stage and the recorder thread between the workers and the store.
#include "history/audit_stage.h"
#include "history/recorder_thread.h"
#include "support/kept_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace lm::checks;
using namespace lm::net;
using namespace lm::page;
using namespace lm::history;
using namespace lm::testsupport;

const std::string LinkedPage = "<a href=\"http://mysite.example/\">kw</a>";

// A row update of the partner whose backlink check fetched a page with `facts`.
RowRecord backlinkRecord(int row, const FetchFacts& facts) {
    RowRecord record;
    record.row = row;
    record.target = "mysite.example";
    record.keyword = "kw";
    record.check(CheckKind::Backlink).facts = facts;
    record.check(CheckKind::Backlink).ran = true;
    record.check(CheckKind::Backlink).answered = facts.status != 0;
    return record;
}

// The stage reads the audit of a record that holds a page and keeps the
// reading in the page's place; a record that holds a reading already is kept
// as it is (not read again from anything), and one without either stays so.
TEST(AuditStage, ReadsThePageARecordHoldsAndKeepsAReadingAsItIs) {
    FetchFacts refused;
    refused.end = FetchEnd::Error;
    refused.noAnswer = NoAnswerReason::Refused;
    LinkAudit earlier;
    earlier.verdict = AuditVerdict::Blocked;
    earlier.reason = "challenge";
    struct Case {
        const char* name;
        RowAudit audit;
        FetchFacts facts;
        std::optional<AuditVerdict> verdict; // nothing: no audit
        std::string reason;
    } cases[] = {
        {"page that links", PageToAudit{LinkedPage}, pageFacts("text/html"), AuditVerdict::Linked,
         ""},
        {"page without the link", PageToAudit{"<p>none</p>"}, pageFacts("text/html"),
         AuditVerdict::NotLinked, ""},
        {"page that gave no answer", PageToAudit{}, refused, AuditVerdict::NotFetched, "refused"},
        // Its facts and any page would read otherwise: the reading stays.
        {"reading", earlier, pageFacts("text/html"), AuditVerdict::Blocked, "challenge"},
        {"nothing", std::monostate{}, pageFacts("text/html"), std::nullopt, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder keeper;
        AuditStage stage(keeper);
        RowRecord record = backlinkRecord(1, c.facts);
        record.audit = std::move(c.audit);
        stage.record(std::move(record));
        const auto kept = keeper.records();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].pageToAudit(), nullptr); // no page goes to the keeper
        if (!c.verdict) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(kept[0].audit));
            continue;
        }
        ASSERT_TRUE(kept[0].auditResult());
        EXPECT_EQ(kept[0].auditResult()->verdict, *c.verdict);
        EXPECT_EQ(kept[0].auditResult()->reason, c.reason);
    }
}

// The recorder thread: records from several workers are all kept, each with
// its audit read from its page; a flush returns once they are; a failing
// keeper changes none of that; and no record waits beyond the thread's room.
TEST(CheckRecorderSeam, RecorderThreadKeepsEveryRecordWithItsAuditBeforeAFlushReturns) {
    struct SlowKeeper : Recorder {
        void record(RowRecord&& record) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (record.row % 7 == 0) throw std::runtime_error("disk full");
            Recorder::record(std::move(record));
        }
    };
    SlowKeeper keeper;
    RecorderThread thread(keeper, 2);
    const FetchFacts facts = pageFacts("text/html");
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                RowRecord record = backlinkRecord(w * 20 + i + 1, facts);
                record.audit = PageToAudit{LinkedPage};
                thread.record(std::move(record));
            }
        });
    for (auto& worker : workers)
        worker.join();
    thread.flush();
    const auto kept = keeper.records();
    EXPECT_EQ(kept.size(), 60u - 8u); // rows 7, 14, ..., 56 failed to be kept
    for (const RowRecord& record : kept) {
        ASSERT_TRUE(record.auditResult());
        EXPECT_EQ(record.auditResult()->verdict, AuditVerdict::Linked);
        EXPECT_EQ(record.pageToAudit(), nullptr); // the page went once read
    }
}

} // namespace
