// The check store: what a row update records comes back by partner, latest
// first or as a history oldest first, in the order of the runs; the changes
// of a partner's latest update; a damaged or foreign file is moved aside and
// a new store works; an older store is brought up to date and a newer one
// left alone.
#include "history/check_store.h"

#include "support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>
#include <thread>

namespace {

using namespace lm::checks;
using namespace lm::net;
using namespace lm::page;
using namespace lm::history;
using lm::history::CheckStore;
using lm::testsupport::TempDir;

RowRecord rowRecord(const std::string& domain, int day, const std::string& verdictCell) {
    RowRecord r;
    r.row = 3;
    r.domain = domain;
    r.target = "mysite.example";
    r.keyword = lm::text::gbk("我的关键词");
    r.checkedAt = std::chrono::system_clock::time_point(std::chrono::hours(24 * (19000 + day)));
    for (std::size_t k = 0; k < CheckKinds; ++k) {
        CheckRecord& c = r.checks[k];
        c.kind = static_cast<CheckKind>(k);
        c.ran = true;
        c.answered = true;
        c.facts.status = 200;
        c.facts.end = FetchEnd::Complete;
        c.facts.noAnswer = NoAnswerReason::None;
        c.facts.finalAddress = "http://" + domain + "/";
        c.facts.requestedAddress = "http://user:secret@" + domain + "/";
        if (k == 0) {
            c.cells = {lm::text::gbk(verdictCell), "3|" + lm::text::gbk("限制")};
        } else {
            c.cells = {std::to_string(day) + "(1)"};
            c.patternFound = k != 1;
        }
    }
    LinkAudit audit;
    audit.verdict = AuditVerdict::Linked;
    audit.outbound = 3;
    audit.followableOutbound = 2;
    audit.links.push_back({"https://mysite.example/",
                           "https://mysite.example/",
                           "我的关键词",
                           {"noopener"},
                           true,
                           true,
                           "<a href=\"https://mysite.example/\">…</a>"});
    audit.best = 0;
    r.audit = audit;
    return r;
}

TEST(CheckStore, RecordsComeBackByPartnerLatestAndOldestFirst) {
    TempDir dir;
    auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store) << opened.notice;
    EXPECT_EQ(opened.notice, "");
    CheckStore& store = *opened.store;
    store.record(rowRecord("b.example", 2, "正常"));
    store.record(rowRecord("a.example", 1, "没有链接"));
    store.record(rowRecord("a.example", 3, "正常"));
    store.record(rowRecord("a.example", 2, "U8码或可疑")); // recorded late, older time

    // The latest is the last recorded, whatever the clock said.
    const auto latest = store.latest("a.example", "mysite.example", "我的关键词");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->checkedAtMs, (19000 + 2) * 86400000LL);
    EXPECT_EQ(latest->row, 3);
    EXPECT_EQ(latest->keyword, "我的关键词");
    ASSERT_EQ(latest->checks.size(), CheckKinds);
    EXPECT_EQ(latest->checks[0].cells, (std::vector<std::string>{"U8码或可疑", "3|限制"}));
    EXPECT_EQ(latest->check(CheckKind::GoogleIndex)->cells, std::vector<std::string>{"2(1)"});
    EXPECT_TRUE(latest->check(CheckKind::BaiduIndex)->noCountOnEnginePage);
    EXPECT_FALSE(latest->check(CheckKind::SosoIndex)->noCountOnEnginePage);
    EXPECT_FALSE(latest->check(CheckKind::Backlink)->patternFound);
    // A password in an address stays out of the store.
    EXPECT_EQ(latest->check(CheckKind::Backlink)->requestedUrl, "http://a.example/");
    ASSERT_TRUE(latest->audit);
    EXPECT_EQ(latest->audit->verdict.known(), AuditVerdict::Linked);
    EXPECT_EQ(latest->audit->anchorText, "我的关键词");
    EXPECT_EQ(latest->audit->rel, "noopener");
    EXPECT_EQ(latest->audit->outbound, 3);
    EXPECT_EQ(latest->audit->followable, 2);
    const auto links = store.links(latest->id);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "https://mysite.example/");

    const auto history = store.history("a.example");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].checks[0].cells[0], "没有链接");
    EXPECT_EQ(history[1].checks[0].cells[0], "正常");
    EXPECT_EQ(history[2].checks[0].cells[0], "U8码或可疑");
    EXPECT_LT(history[1].run, history[2].run);
    EXPECT_FALSE(store.latest("a.example", "other.example", "我的关键词"));
    EXPECT_FALSE(store.latest("a.example", "mysite.example", "别的关键词"));
    EXPECT_TRUE(store.history("c.example").empty());

    // A reader sees what the writer recorded, and a missing file is no store.
    const auto reader = CheckStore::openForReading(dir / "checks.sqlite");
    ASSERT_TRUE(reader.store);
    EXPECT_EQ(reader.store->history("b.example").size(), 1u);
    const auto none = CheckStore::openForReading(dir / "missing.sqlite");
    EXPECT_FALSE(none.store);
    EXPECT_EQ(none.notice, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
}

// A file that is no store of ours: garbage, a truncated store, or another
// program's database. Each is moved aside whole and a new store works.
// A page with a link to the user in every line costs the store a hundred of
// them and their count, and an address keeps everything but its user name
// and password, read as a browser reads it ("\\" ends the host).
TEST(CheckStore, ManyLinksKeepAHundredAndTheirCount) {
    TempDir dir;
    auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store) << opened.notice;
    RowRecord record = rowRecord("a.example", 1, "正常");
    record.check(CheckKind::Backlink).facts.requestedAddress = "http://me:pw@a.example\\x@y/";
    std::string page;
    for (int i = 0; i < 1000; ++i)
        page += "<a href=\"http://mysite.example/" + std::to_string(i) + "\">k</a>\n";
    FetchFacts facts = record.check(CheckKind::Backlink).facts;
    facts.contentType = "text/html";
    record.audit = auditLinks(page, facts, "mysite.example", "k");
    ASSERT_EQ(record.auditResult()->links.size(), MaxKeptLinks);
    opened.store->record(std::move(record));

    const auto latest = opened.store->latest("a.example", "mysite.example", "我的关键词");
    ASSERT_TRUE(latest && latest->audit);
    EXPECT_EQ(latest->audit->linksToUser, 1000);
    const auto links = opened.store->links(latest->id);
    ASSERT_EQ(links.size(), MaxKeptLinks);
    EXPECT_EQ(links[0].url, "http://mysite.example/0");
    EXPECT_EQ(links[99].url, "http://mysite.example/99");
    EXPECT_EQ(latest->check(CheckKind::Backlink)->requestedUrl, "http://a.example\\x@y/");
}

TEST(CheckStore, UnreadableFileIsMovedAsideAndANewStoreWorks) {
    const auto foreignDatabase = [](const std::filesystem::path& file) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE checks (x); INSERT INTO checks VALUES (1);", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    };
    const auto garbage = [](const std::filesystem::path& file) {
        std::ofstream(file, std::ios::binary) << std::string(5000, '\x5a');
    };
    const auto truncatedStore = [](const std::filesystem::path& file) {
        {
            auto opened = CheckStore::openForWriting(file);
            for (int day = 0; day < 50; ++day)
                opened.store->record(rowRecord("a.example", day, "正常"));
        }
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Keep the header, scramble the pages after it.
        for (std::size_t i = 100; i < bytes.size(); i += 7)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    for (const auto& damage : {std::function<void(const std::filesystem::path&)>(garbage),
                               std::function<void(const std::filesystem::path&)>(foreignDatabase),
                               std::function<void(const std::filesystem::path&)>(truncatedStore)}) {
        TempDir dir;
        const auto file = dir / "checks.sqlite";
        damage(file);
        std::uintmax_t damagedSize = std::filesystem::file_size(file);

        auto opened = CheckStore::openForWriting(file);
        std::vector<std::string> notices;
        if (opened.store) {
            opened.store->onNotice = [&](const std::string& text) { notices.push_back(text); };
            // A store whose damage shows only when written to starts anew then.
            opened.store->record(rowRecord("a.example", 99, "正常"));
            const auto latest = opened.store->latest("a.example", "mysite.example", "我的关键词");
            ASSERT_TRUE(latest);
            EXPECT_EQ(latest->checkedAtMs, (19000 + 99) * 86400000LL);
        }
        if (!opened.notice.empty()) notices.push_back(opened.notice);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("checks_unreadable_"), std::string::npos) << notices[0];
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("checks_unreadable_"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].extension(), ".sqlite");
        EXPECT_EQ(std::filesystem::file_size(aside[0]), damagedSize);
    }
}

TEST(CheckStore, LocalTimeIsIso8601WithOffset) {
    const std::string t = lm::history::localIsoTime(1700000000000LL);
    ASSERT_EQ(t.size(), 25u) << t;
    EXPECT_EQ(t[10], 'T');
    EXPECT_TRUE(t[19] == '+' || t[19] == '-') << t;
    EXPECT_EQ(t[22], ':');
}

} // namespace

namespace {

// Workers record side by side into one store; nothing is lost or mixed.
TEST(CheckStore, ConcurrentRecordersKeepEveryRowUpdateWhole) {
    TempDir dir;
    auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int day = 0; day < 25; ++day)
                opened.store->record(rowRecord("w" + std::to_string(w) + ".example", day, "正常"));
        });
    for (auto& worker : workers)
        worker.join();
    for (int w = 0; w < 4; ++w) {
        const auto history = opened.store->history("w" + std::to_string(w) + ".example");
        ASSERT_EQ(history.size(), 25u);
        for (std::size_t day = 0; day < history.size(); ++day) {
            EXPECT_EQ(history[day].checks.size(), CheckKinds);
            EXPECT_EQ(history[day].checks[1].cells[0], std::to_string(day) + "(1)");
        }
    }
}

} // namespace

namespace {

// A row update of run `run` whose audit gave `verdict`, its four counts as
// the engines' pages showed them (nothing: the page showed none).
RowRecord runRecord(std::uint64_t run, int row, AuditVerdict verdict,
                    std::array<std::optional<std::int64_t>, 4> counts = {}) {
    RowRecord r = rowRecord("a.example", static_cast<int>(run), "正常");
    r.run = run;
    r.row = row;
    r.auditResult()->verdict = verdict;
    if (verdict != AuditVerdict::Linked && verdict != AuditVerdict::LinkedOtherText &&
        verdict != AuditVerdict::LinkedNotFollowable) {
        r.auditResult()->links.clear();
        r.auditResult()->best = -1;
    }
    constexpr std::size_t engines[] = {1, 3, 4, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        CheckRecord& c = r.checks[engines[i]];
        c.patternFound = counts[i].has_value();
        c.count = counts[i];
    }
    return r;
}

std::vector<std::string> codes(const std::vector<Change>& changes) {
    std::vector<std::string> found;
    for (const Change& change : changes)
        found.push_back(std::string(changeCode(change.kind)) + " " + change.before + " " +
                        change.after);
    return found;
}

// A page not fetched, blocked or not HTML in between hides no loss: the
// latest update is compared with the last one that read the page.
TEST(CheckStore, ChangesAreAgainstTheLastRealReadingOfThePage) {
    for (const AuditVerdict between :
         {AuditVerdict::NotFetched, AuditVerdict::Blocked, AuditVerdict::NotHtml}) {
        TempDir dir;
        auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
        ASSERT_TRUE(opened.store);
        CheckStore& store = *opened.store;
        store.record(runRecord(1, 3, AuditVerdict::Linked));
        store.record(runRecord(2, 3, between));
        EXPECT_TRUE(store.latestChanges("a.example", "mysite.example", "我的关键词").empty());
        store.record(runRecord(3, 3, AuditVerdict::NotLinked));
        EXPECT_EQ(codes(store.latestChanges("a.example", "mysite.example", "我的关键词")),
                  std::vector<std::string>{"link_lost linked not_linked"})
            << auditVerdictCode(between);
        // Asked after the run, of the runs after the one before it.
        EXPECT_EQ(store.lastRun(), 3);
        EXPECT_TRUE(store.latestChanges("a.example", "mysite.example", "我的关键词", 3).empty());
        EXPECT_EQ(store.latestChanges("a.example", "mysite.example", "我的关键词", 2).size(), 1u);
    }
}

// Two rows naming one partner are checked one after the other in one run:
// neither is compared with the other, both with the run before; a page not
// fetched twice running is still said.
TEST(CheckStore, RowsOfOneRunAreNeverComparedWithEachOther) {
    TempDir dir;
    auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store);
    CheckStore& store = *opened.store;
    store.record(runRecord(1, 1, AuditVerdict::Linked));
    store.record(runRecord(1, 2, AuditVerdict::Linked));
    store.record(runRecord(2, 1, AuditVerdict::NotLinked));
    store.record(runRecord(2, 2, AuditVerdict::NotLinked));
    EXPECT_EQ(codes(store.latestChanges("a.example", "mysite.example", "我的关键词")),
              std::vector<std::string>{"link_lost linked not_linked"});
    store.record(runRecord(3, 1, AuditVerdict::NotFetched));
    store.record(runRecord(4, 1, AuditVerdict::Blocked));
    EXPECT_EQ(codes(store.latestChanges("a.example", "mysite.example", "我的关键词")),
              std::vector<std::string>{"not_fetched_twice not_fetched blocked"});
}

// Counts are the numbers the checks read; one unknown on either side is no
// fall, and 64-bit counts fall without wrapping.
TEST(CheckStore, CountsAreStoredAsNumbersOrUnknown) {
    TempDir dir;
    auto opened = CheckStore::openForWriting(dir / "checks.sqlite");
    ASSERT_TRUE(opened.store);
    CheckStore& store = *opened.store;
    store.record(runRecord(1, 1, AuditVerdict::Linked, {1230000, 5000000000, 500, std::nullopt}));
    store.record(runRecord(2, 1, AuditVerdict::Linked, {1235000, 2000000000, std::nullopt, 7}));
    const auto latest = store.latest("a.example", "mysite.example", "我的关键词");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->check(CheckKind::BaiduIndex)->count, 1235000);
    EXPECT_EQ(latest->check(CheckKind::GoogleIndex)->count, 2000000000);
    EXPECT_EQ(latest->check(CheckKind::SosoIndex)->count, std::nullopt);
    EXPECT_EQ(codes(store.latestChanges("a.example", "mysite.example", "我的关键词")),
              std::vector<std::string>{"count_fell google=5000000000 google=2000000000"});
    const auto points = store.historyPoints("a.example", "mysite.example", "我的关键词", -1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].check.counts[1], 5000000000);
    EXPECT_EQ(points[1].check.counts[2], std::nullopt);
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int userVersionOf(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    const int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return version;
}

// The store of version 1 as that version wrote it: a reader reads it as it
// stands, a writer brings it up to date once, and both see the same history
// with its counts as numbers and each row update a run in recording order.
TEST(CheckStore, VersionOneStoreIsReadAndBroughtUpToDate) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    std::filesystem::copy_file(std::filesystem::path(LM_TEST_DATA_DIR) / "stores/checks_v1.sqlite",
                               file);
    const std::string before = fileBytes(file);
    const auto expectHistory = [](const CheckStore& store) {
        const auto history = store.history("a.example");
        ASSERT_EQ(history.size(), 3u);
        EXPECT_EQ(history[0].run, 1);
        EXPECT_EQ(history[2].run, 4);
        const auto counts = [&](std::size_t k) {
            std::vector<std::optional<std::int64_t>> found;
            for (const CheckKind engine : {CheckKind::BaiduIndex, CheckKind::GoogleIndex,
                                           CheckKind::SosoIndex, CheckKind::YahooLinks})
                found.push_back(history[k].check(engine)->count);
            return found;
        };
        using Counts = std::vector<std::optional<std::int64_t>>;
        EXPECT_EQ(counts(0), (Counts{1230000, 2000000000, 500, std::nullopt}));
        EXPECT_EQ(counts(1), (Counts{1235000, 2100000000, std::nullopt, 4}));
        EXPECT_EQ(counts(2), (Counts{1240000, std::nullopt, std::nullopt, 5}));
        EXPECT_EQ(codes(store.latestChanges("a.example", "mysite.example", "我的关键词")),
                  std::vector<std::string>{"link_lost linked not_linked"});
    };
    {
        const auto reader = CheckStore::openForReading(file);
        ASSERT_TRUE(reader.store) << reader.notice;
        expectHistory(*reader.store);
    }
    EXPECT_EQ(fileBytes(file), before) << "a reader writes nothing";
    EXPECT_EQ(userVersionOf(file), 1);

    auto writer = CheckStore::openForWriting(file);
    ASSERT_TRUE(writer.store) << writer.notice;
    EXPECT_EQ(writer.notice, "");
    EXPECT_EQ(userVersionOf(file), CheckStore::Version);
    expectHistory(*writer.store);
    EXPECT_EQ(writer.store->links(writer.store->history("a.example")[0].id).size(), 1u);
    writer.store->record(runRecord(7, 1, AuditVerdict::Linked));
    EXPECT_EQ(writer.store->lastRun(), 5);
    EXPECT_EQ(codes(writer.store->latestChanges("a.example", "mysite.example", "我的关键词", 4)),
              std::vector<std::string>{"link_found not_linked linked"});
}

// A store of a newer version: never moved aside or written; a writer
// records nothing and says why, a reader reads it while its tables read as
// this version knows them.
TEST(CheckStore, NewerStoreIsLeftAsItIs) {
    for (const bool columnRenamed : {false, true}) {
        TempDir dir;
        const auto file = dir / "checks.sqlite";
        {
            auto opened = CheckStore::openForWriting(file);
            opened.store->record(rowRecord("a.example", 1, "正常"));
        }
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        const std::string newer =
            "PRAGMA user_version=" + std::to_string(CheckStore::Version + 1) + ";";
        sqlite3_exec(
            db,
            (newer + (columnRenamed ? "ALTER TABLE checks RENAME COLUMN cell TO cells" : ""))
                .c_str(),
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const std::string before = fileBytes(file);

        const auto writer = CheckStore::openForWriting(file);
        EXPECT_FALSE(writer.store);
        EXPECT_TRUE(writer.newer);
        EXPECT_NE(writer.notice.find("belongs to a newer version"), std::string::npos)
            << writer.notice;
        const auto reader = CheckStore::openForReading(file);
        EXPECT_TRUE(reader.newer);
        EXPECT_EQ(bool(reader.store), !columnRenamed) << reader.notice;
        EXPECT_EQ(reader.unreadable, columnRenamed);
        if (reader.store) {
            EXPECT_EQ(reader.store->history("a.example").size(), 1u);
        }

        EXPECT_EQ(fileBytes(file), before);
        EXPECT_EQ(userVersionOf(file), CheckStore::Version + 1);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("checks_unreadable_"));
    }
}

} // namespace

namespace {

// Damage that only a write meets: the store is moved aside once, said once,
// and the row goes into a new store with the rows after it.
TEST(CheckStore, DamageMetByAWriteIsMovedAsideOnce) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    auto opened = CheckStore::openForWriting(file);
    ASSERT_TRUE(opened.store);
    std::vector<std::string> notices;
    opened.store->onNotice = [&](const std::string& text) { notices.push_back(text); };
    opened.store->record(rowRecord("a.example", 1, "正常"));
    // Another connection points an index of the checks at a table's pages.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage "
                 "FROM sqlite_master WHERE name = 'runs') WHERE name = 'checks_by_update';",
                 nullptr, nullptr, nullptr);
    // A new schema version makes the store's connection read the schema again.
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    const std::string bump =
        "PRAGMA schema_version=" + std::to_string(sqlite3_column_int(version, 0) + 1);
    sqlite3_finalize(version);
    sqlite3_exec(db, bump.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);

    for (int day = 2; day <= 4; ++day)
        opened.store->record(rowRecord("a.example", day, "正常"));

    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_NE(notices[0].find("checks_unreadable_"), std::string::npos) << notices[0];
    const auto history = opened.store->history("a.example");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].checkedAtMs, (19000 + 2) * 86400000LL);
}

} // namespace

namespace {

// A store of days of checks whose pages after the first (the schema's) are
// scrambled: it opens, and only the check of every page finds the damage.
void scrambleDataPages(const std::filesystem::path& file) {
    {
        auto opened = CheckStore::openForWriting(file);
        ASSERT_TRUE(opened.store);
        for (int day = 0; day < 50; ++day)
            opened.store->record(rowRecord("a.example", day, "正常"));
    }
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 4096u * 3);
    for (std::size_t i = 4096; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::filesystem::path> asideFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("checks_unreadable_"))
            aside.push_back(entry.path());
    return aside;
}

// The window's store checks its pages beside the window, not before it: the
// open returns without the check, and damage the check finds later is moved
// aside once, said once, and a new store takes the next records, as when
// the check runs at the open.
TEST(CheckStore, PageCheckInTheBackgroundMovesADamagedStoreAside) {
    for (const auto when : {CheckStore::PageCheck::AtOpen, CheckStore::PageCheck::Later}) {
        SCOPED_TRACE(when == CheckStore::PageCheck::AtOpen ? "at open" : "later");
        TempDir dir;
        const auto file = dir / "checks.sqlite";
        scrambleDataPages(file);
        const std::uintmax_t damagedSize = std::filesystem::file_size(file);

        auto opened = CheckStore::openForWriting(file, when);
        ASSERT_TRUE(opened.store) << opened.notice;
        std::vector<std::string> notices;
        if (!opened.notice.empty()) notices.push_back(opened.notice);
        EXPECT_EQ(asideFiles(dir.path()).size(), when == CheckStore::PageCheck::AtOpen ? 1u : 0u);
        opened.store->onNotice = [&](const std::string& text) { notices.push_back(text); };
        opened.store->checkPagesInBackground();
        opened.store->waitForPageCheck();

        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_NE(notices[0].find("checks_unreadable_"), std::string::npos) << notices[0];
        const auto aside = asideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(aside[0]), damagedSize);
        opened.store->record(rowRecord("a.example", 99, "正常"));
        const auto history = opened.store->history("a.example");
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].checkedAtMs, (19000 + 99) * 86400000LL);
    }
}

// A sound store checked in the background stays as it is; closing the store
// while its check runs ends the check.
TEST(CheckStore, PageCheckInTheBackgroundLeavesASoundStore) {
    TempDir dir;
    const auto file = dir / "checks.sqlite";
    {
        auto opened = CheckStore::openForWriting(file);
        for (int day = 0; day < 50; ++day)
            opened.store->record(rowRecord("a.example", day, "正常"));
    }
    {
        auto opened = CheckStore::openForWriting(file, CheckStore::PageCheck::Later);
        ASSERT_TRUE(opened.store);
        opened.store->checkPagesInBackground();
        opened.store->record(rowRecord("a.example", 50, "正常"));
        opened.store->waitForPageCheck();
        EXPECT_EQ(opened.store->history("a.example").size(), 51u);
    }
    auto closedEarly = CheckStore::openForWriting(file, CheckStore::PageCheck::Later);
    closedEarly.store->checkPagesInBackground();
    closedEarly.store.reset();
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    EXPECT_EQ(CheckStore::openForReading(file).store->history("a.example").size(), 51u);
}

} // namespace
