// The details window of a partner: first paint with ten years of daily
// checks (3,650) against the same window with one check, on the offscreen
// platform: the time until the window has rendered itself once. It reads the
// history behind that first paint; the second figure is the window with its
// history filled in.
#include "history/check_store.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "ui/check_facts.h"

#include <QApplication>
#include <QThreadPool>
#include <QWidget>

#include "real_time_reporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// A store holding `days` daily checks of one partner.
struct PartnerStore {
    lm::testsupport::TempDir dir;
    std::unique_ptr<lm::history::CheckStore> store;
    lm::history::StoredUpdate latest;

    explicit PartnerStore(int days) {
        auto opened = lm::history::CheckStore::openForWriting(dir / "checks.sqlite");
        lm::testsupport::recordDailyChecks(*opened.store, "www.partner.example",
                                           "www.mysite.example", "kw", days);
        store = std::move(opened.store);
        latest = *store->latest("www.partner.example", "www.mysite.example", "kw");
    }
};

void firstPaint(benchmark::State& state, PartnerStore& partner) {
    for (auto _ : state) {
        QWidget* window = lm::ui::openCheckDetails(nullptr, *partner.store, partner.latest);
        benchmark::DoNotOptimize(window->grab());
        // The history the window reads behind its first paint is not timed,
        // but it must not run on into the next window's.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        delete window;
        state.ResumeTiming();
    }
}

// Until the chart and the list show the whole history.
void filled(benchmark::State& state, PartnerStore& partner) {
    for (auto _ : state) {
        QWidget* window = lm::ui::openCheckDetails(nullptr, *partner.store, partner.latest);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grab());
        delete window;
    }
}

void FilledWithTenYearsOfChecks(benchmark::State& state) {
    static PartnerStore partner(3650);
    filled(state, partner);
}

void DetailsWithOneCheck(benchmark::State& state) {
    static PartnerStore partner(1);
    firstPaint(state, partner);
}

void DetailsWithTenYearsOfChecks(benchmark::State& state) {
    static PartnerStore partner(3650);
    firstPaint(state, partner);
}

BENCHMARK(DetailsWithOneCheck)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(DetailsWithTenYearsOfChecks)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(FilledWithTenYearsOfChecks)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("DetailsWithTenYearsOfChecks", "DetailsWithOneCheck");
        ratio > 0)
        std::printf("DetailsWithTenYearsOfChecks / DetailsWithOneCheck: %.2f\n", ratio);
}
