// Update-all over 100 partner rows against the loopback fake web with delay
// 0, each partner home page about 50 KB of ordinary HTML, set against the
// floor of the same six fetches per row without any check. The ratio of the
// two is what the checks, the cell writes and the saves cost beyond the
// network.
#include "checks/workers.h"
#include "history/check_store.h"
#include "history/recorder_thread.h"
#include "net/fetch.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/temp_dir.h"
#include "table/link_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace lm::testsupport;

constexpr int Rows = 100;

class QuietFeedback : public lm::checks::UserFeedback {
  public:
    void showStatus(std::string_view) override {}
    void showMessage(std::string_view, std::string_view) override {}
};

// A portal-like home page of about 50 KB: navigation, articles, a block of
// friendly links with the partner's link to mysite.example near the end.
std::string homePage(int k) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=gbk><title>合作网站 " +
                       std::to_string(k) +
                       "</title>\n<link rel=stylesheet href=\"/css/site.css\">\n"
                       "<script src=\"/js/site.js\"></script></head>\n<body>\n<div class=nav>";
    for (int i = 0; i < 30; ++i)
        page += "<a href=\"/channel/" + std::to_string(i) + ".html\">频道" + std::to_string(i) +
                "</a> | ";
    page += "</div>\n";
    for (int article = 0; page.size() < 44'000; ++article) {
        page += "<div class=article><h2><a href=\"/news/" + std::to_string(article) +
                ".html\">今日新闻标题第" + std::to_string(article) + "条</a></h2>\n<p>";
        for (int s = 0; s < 12; ++s)
            page += "这是一段普通的中文正文，介绍网站的内容与服务，欢迎访问。";
        page += "</p>\n<p>来源：<a href=\"http://source" + std::to_string(article % 7) +
                ".example/\" target=_blank>新闻来源</a> 2011-08-05</p></div>\n";
    }
    page += "<div class=links><h3>友情链接</h3>\n";
    for (int i = 0; i < 40; ++i) {
        if (i == 31) page += "<a href=\"http://mysite.example/\" target=_blank>我的关键词</a>\n";
        page += "<a href=\"http://friend" + std::to_string(i) + ".example/\" target=_blank>友站" +
                std::to_string(i) + "</a>\n";
    }
    page += "</div>\n<div class=footer>版权所有 &copy; 2011 <a href=\"/about.html\">关于我们</a>"
            "</div>\n</body></html>\n";
    return page;
}

struct World {
    FakeWeb web;
    TempDir dir;
    std::vector<std::string> targets; // six per row, in request order

    World() {
        for (int k = 1; k <= Rows; ++k) {
            const PartnerSite partner(k);
            partner.serve(web, homePage(k));
            for (auto& target : partner.requests(web))
                targets.push_back(target);
        }
    }
};

World& world() {
    static World w;
    return w;
}

// Update-all with the table file in `folder`; every row ends with a save.
// With a recorder, every row is also audited and recorded.
void updateAllSavingTo(benchmark::State& state, const std::filesystem::path& folder,
                       lm::checks::CheckRecorder* recorder = nullptr) {
    World& w = world();
    QuietFeedback feedback;
    for (auto _ : state) {
        state.PauseTiming();
        lm::table::LinkTable table;
        for (int k = 1; k <= Rows; ++k) {
            table.appendRow(std::to_string(k));
            PartnerSite(k).fillRow(table, k, w.web);
        }
        state.ResumeTiming();
        lm::checks::updateAll({table, folder / "data.txt", w.web.engineHosts(), [] { return 0; },
                               feedback, recorder});
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * state.iterations(), benchmark::Counter::kIsRate);
}

// The saves sync the file and its folder to disk, as the program does.
void UpdateAllSavingToDisk(benchmark::State& state) {
    updateAllSavingTo(state, world().dir.path());
}

// The same with the table file in memory (tmpfs): what the checks, cell
// writes and table encoding cost without the wait for the disk.
void UpdateAllSavingToMemory(benchmark::State& state) {
    if (!std::filesystem::is_directory("/dev/shm")) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    static const std::unique_ptr<TempDir> memoryDir = [] {
        const char* old = std::getenv("TMPDIR");
        const std::string saved = old ? old : "";
        setenv("TMPDIR", "/dev/shm", 1);
        auto dir = std::make_unique<TempDir>();
        if (old)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
        return dir;
    }();
    updateAllSavingTo(state, memoryDir->path());
}

// The same as UpdateAllSavingToDisk with the link audit and the check store
// (data/checks.sqlite beside the table) at work.
void UpdateAllWithAuditAndStore(benchmark::State& state) {
    static const auto opened =
        lm::history::CheckStore::openForWriting(world().dir / "checks.sqlite");
    // As the program records: the audit and the store's writes on a thread
    // of their own.
    static lm::history::RecorderThread recorder(*opened.store);
    updateAllSavingTo(state, world().dir.path(), &recorder);
}

void SixFetchesPerRow(benchmark::State& state) {
    World& w = world();
    const std::string base = "http://" + w.web.server().authority();
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& target : w.targets)
            bytes += lm::net::fetchPage(base + target).body.size();
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * state.iterations(), benchmark::Counter::kIsRate);
}

// Real time, and the CPU time of the whole process (the fake web's thread
// included), which a busy machine disturbs less.
BENCHMARK(SixFetchesPerRow)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(UpdateAllSavingToMemory)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(UpdateAllSavingToDisk)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(UpdateAllWithAuditAndStore)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Prints the usual table, then each update-all against the plain fetches.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Times {
        double real = 0, cpu = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                     run.GetAdjustedCPUTime()};
    }
    std::map<std::string, Times> times;
};

} // namespace

int main(int argc, char** argv) {
    lm::net::initFetchLibrary();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.times.find("SixFetchesPerRow");
    for (const char* name : {"UpdateAllSavingToMemory", "UpdateAllSavingToDisk"}) {
        const auto run = reporter.times.find(name);
        if (run == reporter.times.end() || floor == reporter.times.end()) continue;
        std::printf("%s / SixFetchesPerRow: real time %.2f, process CPU time %.2f\n", name,
                    run->second.real / floor->second.real, run->second.cpu / floor->second.cpu);
    }
    const auto plain = reporter.times.find("UpdateAllSavingToDisk");
    const auto audited = reporter.times.find("UpdateAllWithAuditAndStore");
    if (plain != reporter.times.end() && audited != reporter.times.end())
        std::printf("UpdateAllWithAuditAndStore / UpdateAllSavingToDisk: real time %.2f, process "
                    "CPU time %.2f\n",
                    audited->second.real / plain->second.real,
                    audited->second.cpu / plain->second.cpu);
    benchmark::Shutdown();
    return 0;
}
