// Pattern search over pages of 10 KB to 3 MB: the program's search, plain
// Boost and PCRE2 with JIT (as a yardstick) side by side in one run, on the
// patterns the checks build. Prints Google Benchmark's rows, then a table of
// ratios and whether the program's search found what plain Boost found.
//
// LM_BENCH_SIZES (comma-separated KB, default 10,100,1024,3072) narrows the
// run; the plain Boost cases on large pages take seconds each.
// LM_BENCH_MIN_TIME (seconds, default 0.2) sets each case's minimum time.
// Ratios use CPU time, which the other work on a shared machine disturbs
// less than wall time.
#include "checks/pattern.h"

#include "tests/support/plain_search.h"
#include "tests/support/sample_pages.h"

// PCRE2_CODE_UNIT_WIDTH must be defined before pcre2.h is included; 8 selects the byte API, so the
// calls below take the std::string bytes directly.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace lm::testsupport;

namespace {

// Holds a compiled PCRE2 pattern together with its match data, JIT stack and match context, and
// frees all four on destruction. Each pcre2 benchmark builds one before its timed loop, so only
// matching is measured. If compilation fails, code stays null and countAll returns 0.
struct PcreSearch {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;

    explicit PcreSearch(const std::string& pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Boost's Perl defaults: "." matches line breaks, "^" and "$" match at them.
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_DOTALL | PCRE2_MULTILINE, &error, &offset, nullptr);
        if (code == nullptr) return;
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        // Match data sized from the pattern has one offset pair per capture group plus the whole
        // match; countAll reads only the first pair.
        data = pcre2_match_data_create_from_pattern(code, nullptr);
        // The JIT stack starts at 32 KB and may grow to 256 MB. The context below hands it to
        // every pcre2_match call, so deep matching on multi-megabyte pages has room to run.
        stack = pcre2_jit_stack_create(32 * 1024, 256 * 1024 * 1024, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~PcreSearch() {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

    // The same loop as the program's: each search a fresh one over the rest.
    std::size_t countAll(const std::string& text, bool& failed) const {
        failed = false;
        std::size_t count = 0, from = 0;
        // An empty page counts 0 even when the pattern could match the empty string.
        if (code == nullptr || text.empty()) return 0;
        for (;;) {
            const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data() + from),
                                       text.size() - from, 0, 0, data, context);
            if (rc < 0) {
                failed = rc != PCRE2_ERROR_NOMATCH;
                return count;
            }
            ++count;
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            // An empty match would leave `from` where it is and loop forever, so counting stops
            // there with that match counted once; for example "x*" on "abc" gives 1.
            if (ovector[1] == ovector[0]) return count;
            // Offsets are relative to text.data() + from, so adding the end offset moves `from`
            // just past this match.
            from += ovector[1];
        }
    }
};

// One pattern on one page. The registered benchmarks keep raw pointers to it and write their last
// results into it, and printTable reads those results after the run.
struct Case {
    std::string name;
    std::string pattern;
    std::string page;
    // Filled in by the runs.
    std::size_t fastMatches = 0, pcreMatches = 0;
    bool pcreFailed = false;
    lm::checks::MatchList fast;
    PlainResult plain;
    // Set only when the plain run's loop has finished; until then printTable reports "not run"
    // instead of comparing.
    bool plainRan = false;
    double seconds[3] = {0, 0, 0}; // fast, plain, pcre2
};

// One list for the whole process, filled before any benchmark runs. Each Case lives on the heap,
// so the pointers the lambdas hold stay valid even when the vector grows.
std::vector<std::unique_ptr<Case>>& cases() {
    static std::vector<std::unique_ptr<Case>> all;
    return all;
}

// Keeps each run's time per iteration for the ratio table.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Stores CPU seconds per iteration under the name given at registration, such as
    // "fast/<case>". For example, 2 s accumulated over 100 iterations gives 0.02. Runs with no
    // iterations are skipped to avoid dividing by zero. The usual console rows are still printed.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.iterations == 0) continue;
            times[run.run_name.function_name] = run.cpu_accumulated_time / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

std::vector<std::size_t> sizesFromEnvironment() {
    std::vector<std::size_t> sizes;
    const char* text = std::getenv("LM_BENCH_SIZES");
    // An unset variable uses the default list. A set but empty variable yields no sizes and
    // therefore no cases.
    std::stringstream in(text != nullptr ? text : "10,100,1024,3072");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) sizes.push_back(std::stoul(item) * 1024);
    return sizes;
}

double minTimeFromEnvironment() {
    const char* text = std::getenv("LM_BENCH_MIN_TIME");
    // A value that is not a number makes stod throw.
    return text != nullptr ? std::stod(text) : 0.2;
}

// Builds every combination of size, two page sources, check pattern and four placements, then
// registers each case under three engines. With the four default sizes and P patterns that gives
// 32P cases and 96P benchmarks.
void registerCases() {
    const double minTime = minTimeFromEnvironment();
    const auto patterns = checkPatterns();
    const Placement placements[] = {Placement::Start, Placement::Middle, Placement::End,
                                    Placement::Absent};
    for (std::size_t size : sizesFromEnvironment()) {
        for (const char* source : {"page", "syn"}) {
            // The base page is built once per size and source, and all patterns and placements
            // share it.
            const std::string base = std::string(source) == "page"
                                         ? fixtureHtml(size)
                                         : syntheticHtml(size, static_cast<std::uint32_t>(size));
            for (const auto& check : patterns) {
                for (Placement where : placements) {
                    auto c = std::make_unique<Case>();
                    c->name = check.name + "/" + source + "/" + std::to_string(size / 1024) + "K/" +
                              placementName(where);
                    c->pattern = check.pattern;
                    c->page = placeSnippet(base, check.snippet, where);
                    cases().push_back(std::move(c));
                }
            }
        }
    }
    // Registration happens in a second pass, after every Case exists. Each lambda captures the
    // Case pointer and not the loop variable.
    for (auto& owned : cases()) {
        Case* c = owned.get();
        benchmark::RegisterBenchmark(("fast/" + c->name).c_str(),
                                     [c](benchmark::State& state) {
                                         // Compiling happens inside the benchmark but before the
                                         // timed loop, so the compile cost stays out of the time
                                         // per iteration.
                                         lm::checks::Pattern pattern;
                                         pattern.compile(c->pattern);
                                         for (auto _ : state) {
                                             // Every iteration overwrites the stored result, so
                                             // printTable sees the last one. DoNotOptimize keeps
                                             // the search from being removed.
                                             c->fast = pattern.searchAll(c->page);
                                             benchmark::DoNotOptimize(c->fast.data());
                                         }
                                         c->fastMatches = c->fast.size();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime);
        benchmark::RegisterBenchmark(("plain/" + c->name).c_str(),
                                     [c](benchmark::State& state) {
                                         for (auto _ : state) {
                                             c->plain = plainSearchAll(c->pattern, c->page);
                                             benchmark::DoNotOptimize(c->plain.matches.data());
                                         }
                                         c->plainRan = true;
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime);
        benchmark::RegisterBenchmark(("pcre2/" + c->name).c_str(),
                                     [c](benchmark::State& state) {
                                         const PcreSearch search(c->pattern);
                                         for (auto _ : state) {
                                             // The count and the failure flag from the last
                                             // iteration feed the table's pcre2 column and its "!"
                                             // marker.
                                             c->pcreMatches =
                                                 search.countAll(c->page, c->pcreFailed);
                                             benchmark::DoNotOptimize(c->pcreMatches);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime);
    }
}

// Prints one row per case, looking up the time under "engine/name"; a missing time reads as 0.
// Cases count as outside the goal when the page is at least 100 KB and the fast search takes over
// 3 times the PCRE2 time, or when the page is smaller and the fast search takes over 1 ms.
// Example: on a 1 MB page, fast at 6 ms and PCRE2 at 1.5 ms gives a ratio of 4, so that case
// counts.
void printTable(const CollectingReporter& reporter) {
    std::printf("\n%-40s %10s %10s %10s %9s %9s %7s %7s %6s %s\n", "case", "fast ms", "plain ms",
                "pcre2 ms", "fast/pcre", "plain/pcre", "matches", "pcre2", "gaveup",
                "same-as-plain");
    int worse = 0, differ = 0;
    double worstRatio = 0;
    std::string worstCase;
    for (const auto& owned : cases()) {
        Case& c = *owned;
        const auto time = [&](const char* engine) {
            const auto found = reporter.times.find(std::string(engine) + "/" + c.name);
            return found == reporter.times.end() ? 0.0 : found->second;
        };
        const double fast = time("fast"), plain = time("plain"), pcre = time("pcre2");
        // An empty string means the results agree; any other text, "not run" included, counts as a
        // difference and is printed in the last column.
        const std::string same =
            c.plainRan ? compareWithPlain(c.pattern, c.page, c.fast, c.plain) : "not run";
        if (!same.empty()) ++differ;
        // With no PCRE2 time the ratio is 0, so that case is never counted against the 3x goal.
        const double ratio = pcre > 0 ? fast / pcre : 0;
        const bool large = c.page.size() >= 100 * 1024;
        if ((large && ratio > 3.0) || (!large && fast > 1e-3)) ++worse;
        // Only pages of at least 100 KB compete for the worst ratio; with none of them, the ratio
        // stays 0 and the name stays empty.
        if (large && ratio > worstRatio) {
            worstRatio = ratio;
            worstCase = c.name;
        }
        std::printf("%-40s %10.3f %10.3f %10.3f %9.2f %9.1f %7zu %7zu%s %6s %s\n", c.name.c_str(),
                    fast * 1e3, plain * 1e3, pcre * 1e3, ratio, pcre > 0 ? plain / pcre : 0,
                    c.fastMatches, c.pcreMatches, c.pcreFailed ? "!" : " ",
                    c.plain.gaveUp ? "yes" : "no", same.empty() ? "yes" : same.c_str());
    }
    std::printf(
        "\n%zu cases; %d outside the goal (>=100 KB: fast within 3x PCRE2-JIT; smaller: "
        "fast under 1 ms); %d differ from plain Boost; worst ratio on >=100 KB: %.2f (%s)\n",
        cases().size(), worse, differ, worstRatio, worstCase.c_str());
}

} // namespace

// Initialize removes the benchmark flags from argv first. The cases must be registered before
// RunSpecifiedBenchmarks, and the table is printed after it, because the runs fill the cases and
// the reporter.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerCases();
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
