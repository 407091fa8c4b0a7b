// Update-all over 100 partner rows against the loopback fake web with delay
// 0, each partner home page about 50 KB of ordinary HTML, set against the
// floor of the same six fetches per row without any check. The ratio of the
// two is what the checks, the cell writes and the saves cost beyond the
// network.
#include "checks/fetch.h"
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/temp_dir.h"
#include "table/link_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

void UpdateAll(benchmark::State& state) {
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
        lm::checks::updateAll(
            {table, w.dir / "data.txt", w.web.engineHosts(), [] { return 0; }, feedback});
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * state.iterations(), benchmark::Counter::kIsRate);
}

void SixFetchesPerRow(benchmark::State& state) {
    World& w = world();
    const std::string base = "http://" + w.web.server().authority();
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& target : w.targets)
            bytes += lm::checks::fetchPage(base + target).size();
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(UpdateAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(SixFetchesPerRow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Prints the usual table, then the ratio of the two real times.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    lm::checks::initFetchLibrary();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto all = reporter.seconds.find("UpdateAll");
    const auto floor = reporter.seconds.find("SixFetchesPerRow");
    if (all != reporter.seconds.end() && floor != reporter.seconds.end() && floor->second > 0)
        std::printf("update-all / six plain fetches per row: %.3f\n", all->second / floor->second);
    benchmark::Shutdown();
    return 0;
}
