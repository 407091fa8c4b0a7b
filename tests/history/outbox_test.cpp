// The outboxes and the record of the day's update in the check store, on
// store files of their own: what waits survives a restart, a delivered
// message never waits again, a failure keeps its reason and its place, and
// a store of the layout before the outboxes gains them and keeps its checks.
#include "history/check_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using lm::history::CheckStore;
using lm::history::OutboxMessage;
using lm::history::OutboxState;
using lm::testsupport::TempDir;

std::vector<std::string> bodies(const std::vector<OutboxMessage>& messages) {
    std::vector<std::string> result;
    for (const OutboxMessage& m : messages)
        result.push_back(m.message);
    return result;
}

using Bodies = std::vector<std::string>;

TEST(Outbox, WaitingMessagesOutliveTheStoreAndGoOldestFirst) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    const std::string withNul("line 1\r\n\0binary\xff", 17);
    {
        auto opened = CheckStore::openForWriting(file);
        ASSERT_TRUE(opened.store) << opened.notice;
        CheckStore& store = *opened.store;
        // Added late but with an earlier clock: the order added still counts.
        ASSERT_TRUE(store.addToOutbox("mail", 4, 5000, "first"));
        ASSERT_TRUE(store.addToOutbox("webhook", 4, 5000, "{}"));
        ASSERT_TRUE(store.addToOutbox("mail", 5, 1000, withNul));
        ASSERT_TRUE(store.addToOutbox("mail", 6, 6000, "third"));
    }
    auto opened = CheckStore::openForWriting(file);
    ASSERT_TRUE(opened.store);
    CheckStore& store = *opened.store;
    const auto mail = store.waitingMessages("mail");
    EXPECT_EQ(bodies(mail), (Bodies{"first", withNul, "third"}));
    EXPECT_EQ(bodies(store.waitingMessages("webhook")), Bodies{"{}"});
    EXPECT_TRUE(store.waitingMessages("desktop").empty());
    ASSERT_EQ(mail.size(), 3u);
    EXPECT_EQ(mail[1].run, 5);
    EXPECT_EQ(mail[1].createdAtMs, 1000);
    EXPECT_EQ(mail[1].state, OutboxState::Waiting);
    EXPECT_EQ(mail[1].attempts, 0);
    EXPECT_EQ(mail[1].deliveredAtMs, std::nullopt);

    // The first fails twice, the second arrives: the first keeps its place
    // and its latest reason, the second never waits again.
    ASSERT_TRUE(store.noteFailure(mail[0].id, "connect to 127.0.0.1:25 failed"));
    ASSERT_TRUE(store.noteFailure(mail[0].id, "timed out after 60 s"));
    ASSERT_TRUE(store.markDelivered(mail[1].id, 7000));
    opened.store.reset();
    auto again = CheckStore::openForWriting(file);
    const auto waiting = again.store->waitingMessages("mail");
    EXPECT_EQ(bodies(waiting), (Bodies{"first", "third"}));
    EXPECT_EQ(waiting[0].lastReason, "timed out after 60 s");
    EXPECT_EQ(waiting[0].attempts, 2);
    const auto all = again.store->outbox("mail");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].state, OutboxState::Delivered);
    EXPECT_EQ(all[1].deliveredAtMs, 7000);
    EXPECT_EQ(all[1].attempts, 1);
    EXPECT_FALSE(again.store->markDelivered(999, 1)) << "no such message";
}

// A state a newer program wrote is kept as it was and is not waiting.
TEST(Outbox, AStateThisProgramDoesNotKnowIsNotSent) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    auto opened = CheckStore::openForWriting(file);
    ASSERT_TRUE(opened.store->addToOutbox("mail", 1, 1, "old"));
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "UPDATE outbox SET state = 'given_up'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(opened.store->waitingMessages("mail").empty());
    const auto all = opened.store->outbox("mail");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].state.unknown());
    EXPECT_EQ(all[0].state.code(), "given_up");
}

// The last day's update recorded counts, not the latest clock reading: a
// run with the clock ahead does not hold back the days after it.
TEST(DayUpdates, TheLastRecordedCounts) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    {
        auto opened = CheckStore::openForWriting(file);
        EXPECT_EQ(opened.store->lastDayUpdateEndMs(), std::nullopt);
        ASSERT_TRUE(opened.store->recordDayUpdate(1, 90'000'000'000));
        ASSERT_TRUE(opened.store->recordDayUpdate(2, 80'000'000'000));
    }
    EXPECT_EQ(CheckStore::openForWriting(file).store->lastDayUpdateEndMs(), 80'000'000'000);
    EXPECT_EQ(CheckStore::openForReading(file).store->lastDayUpdateEndMs(), 80'000'000'000);
}

int userVersionOf(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    const int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return version;
}

// A store of the layout before the outboxes (version 2): a reader reads its
// checks as they stand, a writer adds the outbox and the day's updates and
// keeps every check.
TEST(Outbox, AStoreOfTheLayoutBeforeGainsTheOutbox) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    {
        auto opened = CheckStore::openForWriting(file);
        lm::checks::RowRecord record;
        record.domain = "a.example";
        record.target = "mysite.example";
        record.checks[0].ran = true;
        opened.store->record(std::move(record));
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE outbox; DROP TABLE day_updates; PRAGMA user_version=2;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        const auto reader = CheckStore::openForReading(file);
        ASSERT_TRUE(reader.store) << reader.notice;
        EXPECT_EQ(reader.store->history("a.example").size(), 1u);
        EXPECT_EQ(reader.store->lastDayUpdateEndMs(), std::nullopt);
    }
    EXPECT_EQ(userVersionOf(db), 2) << "a reader writes nothing";

    auto writer = CheckStore::openForWriting(file);
    ASSERT_TRUE(writer.store) << writer.notice;
    EXPECT_EQ(writer.notice, "");
    EXPECT_EQ(userVersionOf(db), CheckStore::Version);
    sqlite3_close(db);
    EXPECT_EQ(writer.store->history("a.example").size(), 1u);
    ASSERT_TRUE(writer.store->addToOutbox("webhook", 1, 1, "{}"));
    ASSERT_TRUE(writer.store->recordDayUpdate(1, 42));
    EXPECT_EQ(writer.store->waitingMessages("webhook").size(), 1u);
    EXPECT_EQ(writer.store->lastDayUpdateEndMs(), 42);
}

} // namespace
