// The check store at the size ten years of daily checks of 100 partners
// give (365,000 row updates, 2.19 million check rows): a partner's whole
// history, its latest update, the latest update of every partner, as the
// command line and the window ask for them, and the store's check of its
// pages that every open runs.
#include "history/check_store.h"
#include "support/temp_dir.h"

#include "real_time_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Partners = 100;
constexpr int Days = 3650;

struct Store {
    lm::testsupport::TempDir dir;
    std::unique_ptr<lm::history::CheckStore> store;

    Store() {
        const auto file = dir / "checks.sqlite";
        lm::history::CheckStore::openForWriting(file); // the schema
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        const auto started = std::chrono::steady_clock::now();
        // Six checks a day per partner, the backlink one with its audit.
        const std::string fill =
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(Partners * Days - 1) +
            "), k(kind, ord) AS (VALUES ('backlink',0),('baidu',1),('snapshot',2),('google',3),"
            "('soso',4),('yahoo',5)) "
            "INSERT INTO checks (update_id, run_id, domain, target, keyword, row, checked_at, "
            "kind, "
            "ran, answered, cell, count, requested_url, final_url, http_status, fetch_end, "
            "no_answer, audit, outbound, followable) "
            "SELECT i + 1, i / " +
            std::to_string(Partners) + " + 1, 'p' || (i % " + std::to_string(Partners) +
            ") || '.example', 'mysite.example', 'kw', i % " + std::to_string(Partners) +
            " + 1, 1300000000000 + (i / " + std::to_string(Partners) +
            ") * 86400000, kind, 1, 1, '1234(5)', CASE WHEN ord IN (1, 3, 4, 5) THEN 1234 END, "
            "'http://x/', 'http://x/', 200, 'complete', '', CASE ord WHEN 0 THEN 'linked' END, "
            "30, 20 FROM n, k ORDER BY i, ord;"
            "INSERT INTO runs (id, started_at) SELECT DISTINCT run_id, checked_at FROM checks "
            "WHERE domain = 'p0.example';"
            "COMMIT;";
        if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        std::printf(
            "filled %d row updates (%d check rows) in %.1f s\n", Partners * Days,
            Partners * Days * 6,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        store = std::move(lm::history::CheckStore::openForReading(file).store);
    }
    std::filesystem::path file() const { return dir / "checks.sqlite"; }
};

Store& store() {
    static Store s;
    return s;
}

void HistoryOfOnePartner(benchmark::State& state) {
    auto& s = *store().store;
    std::size_t n = 0;
    for (auto _ : state)
        n += s.history("p42.example").size();
    benchmark::DoNotOptimize(n);
}

void LatestOfOnePartner(benchmark::State& state) {
    auto& s = *store().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.latest("p42.example", "mysite.example", "kw"));
}

void LatestOfEveryPartner(benchmark::State& state) {
    auto& s = *store().store;
    for (auto _ : state)
        for (int p = 0; p < Partners; ++p)
            benchmark::DoNotOptimize(
                s.latest("p" + std::to_string(p) + ".example", "mysite.example", "kw"));
}

// Every open checks the store's pages first (PRAGMA quick_check), so that a
// damaged store is found at once and not by every write after it.
void OpenTenYearStore(benchmark::State& state) {
    const auto file = store().file();
    for (auto _ : state) {
        auto opened = lm::history::CheckStore::openForReading(file);
        if (!opened.store) state.SkipWithError(opened.notice.c_str());
    }
}

// What the window's start waits for: the store opened for writing with its
// page check before the open returns (arg 0, as --update-all opens it) or
// started beside the window (arg 1, as the window opens it). Closing the
// store, which ends a check under way, is not timed.
void OpenTenYearStoreForTheWindow(benchmark::State& state) {
    using lm::history::CheckStore;
    const auto file = store().file();
    const bool later = state.range(0) == 1;
    for (auto _ : state) {
        auto opened = CheckStore::openForWriting(file, later ? CheckStore::PageCheck::Later
                                                             : CheckStore::PageCheck::AtOpen);
        if (!opened.store) {
            state.SkipWithError(opened.notice.c_str());
            break;
        }
        if (later) opened.store->checkPagesInBackground();
        state.PauseTiming();
        opened.store.reset();
        state.ResumeTiming();
    }
}

void QuickCheckOfTenYearStore(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(store().file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state)
        if (sqlite3_exec(db, "PRAGMA quick_check(1)", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
}

// A store after ten daily update-all runs over 1,000 partners: the changes
// each run's summary computes, against the floor of reading every partner's
// two latest checks with plain SQL. Every seventh partner's page was not
// fetched in the run before the last, so that its changes reach back a run
// further for the last reading of its page.
constexpr int RunPartners = 1000;
constexpr int Runs = 10;

struct RunStore {
    lm::testsupport::TempDir dir;
    std::unique_ptr<lm::history::CheckStore> store;
    sqlite3* db = nullptr;

    RunStore() {
        const auto file = dir / "checks.sqlite";
        lm::history::CheckStore::openForWriting(file);
        sqlite3_open(file.c_str(), &db);
        // Counts that change every run; every seventh partner loses its link
        // in the last run.
        const std::string fill =
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(RunPartners * Runs - 1) +
            "), k(kind, ord) AS (VALUES ('backlink',0),('baidu',1),('snapshot',2),('google',3),"
            "('soso',4),('yahoo',5)) "
            "INSERT INTO checks (update_id, run_id, domain, target, keyword, row, checked_at, "
            "kind, ran, answered, cell, count, requested_url, final_url, http_status, fetch_end, "
            "no_answer, pattern_found, no_count, audit, anchor_text, outbound, followable) "
            "SELECT i + 1, i / " +
            std::to_string(RunPartners) + " + 1, 'p' || (i % " + std::to_string(RunPartners) +
            ") || '.example', 'mysite.example', 'kw', i % " + std::to_string(RunPartners) +
            " + 1, 1300000000000 + (i / " + std::to_string(RunPartners) +
            ") * 86400000, kind, 1, 1, (1000 + i / 3) || '(5)', CASE WHEN ord IN (1, 3, 4, 5) "
            "THEN 1000 + i / 3 END, 'http://x/', 'http://x/', 200, 'complete', '', CASE WHEN ord "
            "> 0 THEN 1 END, 0, CASE ord WHEN 0 THEN CASE WHEN i % 7 = 0 AND i / " +
            std::to_string(RunPartners) + " = " + std::to_string(Runs - 1) +
            " THEN 'not_linked' WHEN i % 7 = 0 AND i / " + std::to_string(RunPartners) + " = " +
            std::to_string(Runs - 2) +
            " THEN 'not_fetched' ELSE 'linked' END END, 'kw', 30, 20 FROM n, k ORDER BY i, ord;"
            "INSERT INTO runs (id, started_at) SELECT DISTINCT run_id, checked_at FROM checks "
            "WHERE domain = 'p0.example';"
            "COMMIT;";
        if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
        store = std::move(lm::history::CheckStore::openForReading(file).store);
    }
    ~RunStore() { sqlite3_close(db); }
};

RunStore& runStore() {
    static RunStore s;
    return s;
}

void ChangesOfAnUpdateAll(benchmark::State& state) {
    auto& s = *runStore().store;
    std::size_t n = 0;
    for (auto _ : state)
        for (int p = 0; p < RunPartners; ++p)
            n += s.latestChanges("p" + std::to_string(p) + ".example", "mysite.example", "kw")
                     .size();
    benchmark::DoNotOptimize(n);
    state.counters["changes"] = static_cast<double>(n) / static_cast<double>(state.iterations());
}

// The floor: one prepared query per partner for its two latest updates'
// twelve check rows, every column the changes need read.
void TwoLatestChecksWithPlainSql(benchmark::State& state) {
    sqlite3* db = runStore().db;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT update_id, run_id, kind, count, audit, anchor_text, noindex FROM "
                       "checks WHERE domain = ?1 AND target = ?2 AND keyword = 'kw' ORDER BY "
                       "run_id DESC, update_id DESC LIMIT 12",
                       -1, &s, nullptr);
    std::size_t bytes = 0;
    for (auto _ : state)
        for (int p = 0; p < RunPartners; ++p) {
            const std::string domain = "p" + std::to_string(p) + ".example";
            sqlite3_bind_text(s, 1, domain.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, "mysite.example", -1, SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < 7; ++c)
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
            sqlite3_reset(s);
        }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(bytes);
}

BENCHMARK(HistoryOfOnePartner)->Unit(benchmark::kMillisecond);
BENCHMARK(LatestOfOnePartner)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatestOfEveryPartner)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenTenYearStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OpenTenYearStoreForTheWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(QuickCheckOfTenYearStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TwoLatestChecksWithPlainSql)->Unit(benchmark::kMillisecond);
BENCHMARK(ChangesOfAnUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("ChangesOfAnUpdateAll", "TwoLatestChecksWithPlainSql");
        ratio > 0)
        std::printf("ChangesOfAnUpdateAll / TwoLatestChecksWithPlainSql (%d partners): %.2f\n",
                    RunPartners, ratio);
}
