// The recorder thread between the workers and the store.
#include "history/recorder_thread.h"
#include "support/kept_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace lm::checks;
using namespace lm::net;
using namespace lm::page;
using namespace lm::history;
using namespace lm::testsupport;

// The recorder thread: records from several workers are all kept, each with
// its audit read from its page; a flush returns once they are; a failing
// keeper changes none of that; and no record waits beyond the thread's room.
TEST(CheckRecorderSeam, RecorderThreadKeepsEveryRecordWithItsAuditBeforeAFlushReturns) {
    struct SlowKeeper : Recorder {
        void record(const RowRecord& record) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (record.row % 7 == 0) throw std::runtime_error("disk full");
            Recorder::record(record);
        }
    };
    SlowKeeper keeper;
    RecorderThread thread(keeper, 2);
    const FetchFacts facts = pageFacts("text/html");
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                RowRecord record;
                record.row = w * 20 + i + 1;
                record.target = "mysite.example";
                record.keyword = "kw";
                record.check(CheckKind::Backlink).facts = facts;
                record.check(CheckKind::Backlink).ran = true;
                record.backlinkPage = "<a href=\"http://mysite.example/\">kw</a>";
                record.auditPending = true;
                thread.recordRow(std::move(record));
            }
        });
    for (auto& worker : workers)
        worker.join();
    thread.flush();
    const auto kept = keeper.records();
    EXPECT_EQ(kept.size(), 60u - 8u); // rows 7, 14, ..., 56 failed to be kept
    for (const RowRecord& record : kept) {
        ASSERT_TRUE(record.audit);
        EXPECT_EQ(record.audit->verdict, AuditVerdict::Linked);
        EXPECT_TRUE(record.backlinkPage.empty()); // the page went once read
    }
}

} // namespace
