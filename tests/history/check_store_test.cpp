// The check store: what a row update records comes back by partner, latest
// first or as a history oldest first; a damaged or foreign file is moved
// aside and a new store works.
#include "history/check_store.h"

#include "support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>
#include <thread>

namespace {

using namespace lm::checks;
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

    const auto latest = store.latest("a.example", "mysite.example");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->checkedAtMs, (19000 + 3) * 86400000LL);
    EXPECT_EQ(latest->row, 3);
    EXPECT_EQ(latest->keyword, "我的关键词");
    ASSERT_EQ(latest->checks.size(), CheckKinds);
    EXPECT_EQ(latest->checks[0].cells, (std::vector<std::string>{"正常", "3|限制"}));
    EXPECT_EQ(latest->check("google")->cells, std::vector<std::string>{"3(1)"});
    EXPECT_TRUE(latest->check("baidu")->noCountOnEnginePage);
    EXPECT_FALSE(latest->check("soso")->noCountOnEnginePage);
    EXPECT_FALSE(latest->check("backlink")->patternFound);
    // A password in an address stays out of the store.
    EXPECT_EQ(latest->check("backlink")->requestedUrl, "http://a.example/");
    ASSERT_TRUE(latest->audit);
    EXPECT_EQ(latest->audit->verdict, "linked");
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
    EXPECT_EQ(history[1].checks[0].cells[0], "U8码或可疑");
    EXPECT_EQ(history[2].checks[0].cells[0], "正常");
    EXPECT_FALSE(store.latest("a.example", "other.example"));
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
    ASSERT_EQ(record.audit->links.size(), MaxKeptLinks);
    opened.store->record(record);

    const auto latest = opened.store->latest("a.example", "mysite.example");
    ASSERT_TRUE(latest && latest->audit);
    EXPECT_EQ(latest->audit->linksToUser, 1000);
    const auto links = opened.store->links(latest->id);
    ASSERT_EQ(links.size(), MaxKeptLinks);
    EXPECT_EQ(links[0].url, "http://mysite.example/0");
    EXPECT_EQ(links[99].url, "http://mysite.example/99");
    EXPECT_EQ(latest->check("backlink")->requestedUrl, "http://a.example\\x@y/");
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
            ASSERT_TRUE(opened.store->latest("a.example", "mysite.example"));
            EXPECT_EQ(opened.store->latest("a.example", "mysite.example")->checkedAtMs,
                      (19000 + 99) * 86400000LL);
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
