// The check store at the size ten years of daily checks of 100 partners
// give (365,000 row updates, 2.19 million check rows): a partner's whole
// history, its latest update, and the latest update of every partner, as
// the command line and the window ask for them.
#include "history/check_store.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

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
            "INSERT INTO checks (update_id, domain, target, keyword, row, checked_at, kind, ran, "
            "answered, cell, requested_url, final_url, http_status, fetch_end, no_answer, audit, "
            "outbound, followable) "
            "SELECT i + 1, 'p' || (i % " +
            std::to_string(Partners) + ") || '.example', 'mysite.example', 'kw', i % " +
            std::to_string(Partners) + " + 1, 1300000000000 + (i / " + std::to_string(Partners) +
            ") * 86400000, kind, 1, 1, '1234(5)', 'http://x/', 'http://x/', 200, 'complete', '', "
            "CASE ord WHEN 0 THEN 'linked' END, 30, 20 FROM n, k ORDER BY i, ord;"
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
        benchmark::DoNotOptimize(s.latest("p42.example", "mysite.example"));
}

void LatestOfEveryPartner(benchmark::State& state) {
    auto& s = *store().store;
    for (auto _ : state)
        for (int p = 0; p < Partners; ++p)
            benchmark::DoNotOptimize(
                s.latest("p" + std::to_string(p) + ".example", "mysite.example"));
}

BENCHMARK(HistoryOfOnePartner)->Unit(benchmark::kMillisecond);
BENCHMARK(LatestOfOnePartner)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatestOfEveryPartner)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
