// The window under Xvfb: the program from process start to the main window's
// first paint with 0, 1,000 and 10,000 partner rows, next to a bare window of
// the same size with twenty child widgets; and scrolling 10,000 rows by a page.
// Without a display the benchmark starts itself again under xvfb-run.
#include "ratio_reporter.h"
#include "support/sample_table.h"
#include "table/link_table.h"
#include "ui/look.h"
#include "ui/table_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawn passes this environment to the child, so the program inherits DISPLAY and the rest
// of the environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& benchDir() {
    static const fs::path dir = [] {
        auto d =
            fs::temp_directory_path() / ("linkmonitor-window-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A copy of the program with a table of `rows` filled partner rows beside it.
fs::path programWithRows(int rows) {
    // Prepares one directory per row count, holding a copy of the program and data/data.txt. An
    // existing copy is reused, so the setup happens once per row count per process. With 0 rows no
    // table file is written.
    const fs::path dir = benchDir() / ("rows" + std::to_string(rows));
    const fs::path exe = dir / "linkmonitor";
    if (fs::exists(exe)) return exe;
    fs::create_directories(dir / "data");
    fs::copy_file(LM_PROGRAM_PATH, exe);
    if (rows > 0) lm::testsupport::writeSampleTableFile(dir / "data" / "data.txt", rows);
    return exe;
}

// Seconds from starting `program` to its "first-paint" line; < 0 on failure.
double secondsToFirstPaint(const fs::path& program) {
    // The child's stdout goes to the pipe's write end, and the child closes its copy of the read
    // end.
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = program.string();
    std::string option = "--first-paint";
    char* argv[] = {const_cast<char*>(path.c_str()), option.data(), nullptr};
    pid_t pid = 0;
    // The clock starts before the spawn, so process creation counts toward the time.
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read returns 0 once the child exits without the line,
    // and the loop ends instead of blocking.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    std::string seen;
    char buf[256];
    ssize_t n;
    // Reads until the accumulated output contains "first-paint" or the pipe ends. Searching the
    // whole string also finds the word when it is split across two reads. The time is taken as
    // soon as the line appears, not when the child exits.
    while (seen.find("first-paint") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        seen.append(buf, static_cast<std::size_t>(n));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(out[0]);
    int status = 0;
    // Blocks until the child exits, so the program started with --first-paint has to end by itself
    // for the benchmark to continue.
    waitpid(pid, &status, 0);
    return seen.find("first-paint") == std::string::npos ? -1 : seconds;
}

// The program/bare ratios keyed by row count, written by BM_FirstPaint_Program and read by main.
std::map<std::int64_t, double>& ratios() {
    static std::map<std::int64_t, double> byRows;
    return byRows;
}

// With manual time, each iteration reports the measured seconds from spawn to paint. The first
// failure stops the benchmark with an error.
void timeFirstPaint(benchmark::State& state, const fs::path& program) {
    for (auto _ : state) {
        const double seconds = secondsToFirstPaint(program);
        if (seconds < 0) {
            state.SkipWithError("the window did not paint");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_FirstPaint_BareWindow(benchmark::State& state) {
    timeFirstPaint(state, LM_BARE_WINDOW_PATH);
}

// Each iteration also starts the bare window right before the program, so
// that both meet the same load on a shared machine; "vs_bare" is the ratio
// of the two totals.
void BM_FirstPaint_Program(benchmark::State& state) {
    const fs::path program = programWithRows(static_cast<int>(state.range(0)));
    double programTotal = 0, bareTotal = 0;
    for (auto _ : state) {
        // The bare window starts first and the program right after it.
        const double bare = secondsToFirstPaint(LM_BARE_WINDOW_PATH);
        const double seconds = secondsToFirstPaint(program);
        if (bare < 0 || seconds < 0) {
            state.SkipWithError("a window did not paint");
            return;
        }
        bareTotal += bare;
        programTotal += seconds;
        // Only the program's time is reported per iteration; the bare time enters only the ratio.
        state.SetIterationTime(seconds);
    }
    // A ratio of totals: for example, 2.4 s for the program over 1.6 s for the bare window across
    // 10 iterations gives 1.5.
    state.counters["vs_bare"] = programTotal / bareTotal;
    ratios()[state.range(0)] = programTotal / bareTotal;
}

// One page down (back to the top at the end) and a synchronous repaint.
void BM_ScrollPage_10000Rows(benchmark::State& state) {
    // The table, the view and the first layout are set up before the timed loop.
    lm::table::LinkTable table;
    table.applyColumnLayout();
    lm::testsupport::fillLargeTable(table, 10000);
    lm::ui::TableView view(table);
    view.resize(914, 350);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    view.applyTableChanges();
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        const auto start = Clock::now();
        // Moves down one page, or back to 0 when that step would pass the maximum. Example: value
        // 9800, page step 300 and maximum 9900 give 10100, which is past the maximum, so the value
        // becomes 0.
        bar->setValue(
            bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        // repaint draws synchronously, so the drawing falls inside the measured span.
        view.viewport()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Fixed iteration counts put "/iterations:N/manual_time" into the names, which main's lookups
// spell out.
BENCHMARK(BM_FirstPaint_BareWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint_Program)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPage_10000Rows)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    // Without a display, the process is replaced by xvfb-run with the same arguments. The variable
    // is set first and inherited, so the run under xvfb-run does not start itself again. -a picks
    // a free server number, and -s passes the 1280x1024, 24-bit screen.
    if ((!display || !*display) && !std::getenv("LM_BENCH_UNDER_XVFB")) {
        setenv("LM_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        // execvp returns only when it could not start xvfb-run.
        std::perror("bench_window: xvfb-run");
        return 1;
    }
    // QApplication must exist before the benchmarks create widgets, and it takes its own options
    // out of argv before benchmark::Initialize reads it.
    QApplication app(argc, argv);
    lm::ui::applyProgramLook(app);
    benchmark::Initialize(&argc, argv);
    lm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFirst paint against the bare window started alongside (goal: 1,000 rows <= 1.5, "
                "10,000 rows <= 2):\n");
    for (int rows : {0, 1000, 10000}) {
        const double program = reporter.seconds("BM_FirstPaint_Program/" + std::to_string(rows) +
                                                "/iterations:10/manual_time");
        // A row count is printed only when both its time and its ratio were recorded.
        if (program > 0 && ratios().count(rows))
            std::printf("  %6d rows: %7.1f ms  %.2f x\n", rows, program * 1e3, ratios()[rows]);
    }
    const double scroll = reporter.seconds("BM_ScrollPage_10000Rows/iterations:200/manual_time");
    if (scroll > 0)
        std::printf("Scrolling 10,000 rows by a page: %.2f ms (goal: under 16 ms)\n", scroll * 1e3);
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
