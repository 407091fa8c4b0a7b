// Fetching a 50 KB and a 1 MB page from the loopback test server: the
// program's fetchPage against a bare libcurl fetch into a buffer reserved in
// advance, and against the curl command-line tool as a whole process (for
// reference). Prints Google Benchmark's rows, then the ratios.
#include "net/fetch.h"

#include "tests/support/http_test_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Declared here so that posix_spawnp can hand the curl child this process's own environment.
extern char** environ;

using namespace lm::testsupport;

namespace {

// Built on first use and shared by every benchmark; servePages must add its routes before any case
// fetches.
HttpTestServer& server() {
    static HttpTestServer instance;
    return instance;
}

// The path carries the byte count, so 51200 gives "/page/51200", the same route servePages adds.
std::string pageUrl(std::int64_t size) {
    return server().url("/page/" + std::to_string(size));
}

// Two routes of 'x' bytes, 51200 and 1048576 long, matching the arguments every benchmark below is
// registered with.
void servePages() {
    for (std::int64_t size : {50 * 1024, 1024 * 1024})
        server().route("/page/" + std::to_string(size),
                       HttpReply::page(std::string(static_cast<std::size_t>(size), 'x')));
}

// A body whose size differs from the argument fails the case, so a short reply is never timed as a
// fast one.
void programFetch(benchmark::State& state) {
    const std::string url = pageUrl(state.range(0));
    for (auto _ : state) {
        const std::string body = lm::net::fetchPage(url).body;
        if (body.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("short body");
        benchmark::DoNotOptimize(body.data());
    }
    // Iterations times the page size lets each row show throughput beside time per fetch.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Points into storage the caller sized in advance; size counts the bytes written so far.
struct Buffer {
    char* data;
    std::size_t size;
};

// libcurl always passes 1 as the item size, so the last size argument is the byte count; returning
// it tells libcurl every byte was taken.
std::size_t intoBuffer(char* data, std::size_t, std::size_t size, void* user) {
    auto& buffer = *static_cast<Buffer*>(user);
    std::copy(data, data + size, buffer.data + buffer.size);
    buffer.size += size;
    return size;
}

// The least a libcurl client can do: one easy handle, a buffer of the known
// size reserved before the transfer.
void bareLibcurl(benchmark::State& state) {
    const std::string url = pageUrl(state.range(0));
    for (auto _ : state) {
        std::string storage;
        storage.resize(static_cast<std::size_t>(state.range(0)));
        Buffer buffer{storage.data(), 0};
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &intoBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &buffer);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        // A transfer that failed or ended early leaves fewer bytes than reserved and fails the
        // case.
        if (buffer.size != storage.size()) state.SkipWithError("short body");
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each fetch starts a whole curl process and waits for it, so the time includes process start; the
// body goes to /dev/null and the exit status is not read.
void curlTool(benchmark::State& state) {
    const std::string url = pageUrl(state.range(0));
    for (auto _ : state) {
        const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
        pid_t child = 0;
        // posix_spawnp searches PATH; a nonzero return means no child started, so the case stops
        // at once.
        if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("curl tool not found");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Keeps the median of the repetitions, wall and CPU time per fetch.
    void ReportRuns(const std::vector<Run>& runs) override {
        // main asks for nine repetitions with aggregates only, so only the median rows are kept
        // here.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                run.iterations > 0) {
                // A key such as "programFetch/51200", the same string main builds from name and
                // size.
                const std::string key = run.run_name.function_name + "/" + run.run_name.args;
                // Accumulated time over iterations gives seconds per fetch.
                times[key] = run.real_accumulated_time / run.iterations;
                cpuTimes[key] = run.cpu_accumulated_time / run.iterations;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // main reads these with operator[], so a case that never ran reads as 0.
    std::map<std::string, double> times, cpuTimes;
};

} // namespace

BENCHMARK(programFetch)
    ->Arg(50 * 1024)
    ->Arg(1024 * 1024)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bareLibcurl)
    ->Arg(50 * 1024)
    ->Arg(1024 * 1024)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(curlTool)->Arg(50 * 1024)->Arg(1024 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    lm::net::initFetchLibrary();
    servePages();
    // The machine is shared: repeat each case in random order and compare
    // medians, so that a burst of other work does not land on one side only.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // The pointers lead into the three strings above, which live until Initialize has read them.
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it recognises, lowering count.
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians, microseconds per fetch (wall / CPU of this process)\n");
    std::printf("%-8s %20s %20s %14s %16s %16s\n", "page", "fetchPage", "bare libcurl", "curl tool",
                "fetchPage/bare", "same, CPU");
    // The sizes as Google Benchmark prints the arguments: 50 * 1024 and 1024 * 1024.
    for (const char* size : {"51200", "1048576"}) {
        const auto wall = [&](const char* name) {
            return reporter.times[name + std::string(size)];
        };
        const auto cpu = [&](const char* name) {
            return reporter.cpuTimes[name + std::string(size)];
        };
        // Medians are in seconds, hence the factor 1e6; a ratio whose divisor is 0 prints as 0.
        const double program = wall("programFetch/"), bare = wall("bareLibcurl/");
        std::printf("%-8s %9.1f / %8.1f %9.1f / %8.1f %14.1f %16.2f %16.2f\n", size, program * 1e6,
                    cpu("programFetch/") * 1e6, bare * 1e6, cpu("bareLibcurl/") * 1e6,
                    wall("curlTool/") * 1e6, bare > 0 ? program / bare : 0.0,
                    cpu("bareLibcurl/") > 0 ? cpu("programFetch/") / cpu("bareLibcurl/") : 0.0);
    }
    // Runs only after every ratio has been read from the reporter.
    benchmark::Shutdown();
    return 0;
}
