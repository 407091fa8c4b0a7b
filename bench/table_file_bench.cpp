// Saving and loading the link table against writing and reading the same
// bytes plainly (one write, fsync and rename; one read).
#include "ratio_reporter.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "table/table_file.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Creates a scratch directory under the system temp folder once, on the first call. It is named by
// process id so that runs in parallel use separate files. main removes it at the end.
const fs::path& benchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("linkmonitor-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A table of `rows` partners, every column filled with realistic GBK text.
lm::table::LinkTable& tableOf(int rows) {
    // Caches one table per row count for the whole process. Benchmarks with the same argument
    // share it, and building it stays out of every timed loop. tables[rows] creates a null entry
    // on first use, which the next check detects.
    static std::map<int, std::unique_ptr<lm::table::LinkTable>> tables;
    auto& t = tables[rows];
    if (t) return *t;
    t = std::make_unique<lm::table::LinkTable>();
    t->applyColumnLayout();
    // GBK: 我的网站关键词, 正常, 不在首页 and a partner name.
    const std::string keyword = "\xCE\xD2\xB5\xC4\xCD\xF8\xD5\xBE\xB9\xD8\xBC\xFC\xB4\xCA";
    const std::string normal = "\xD5\xFD\xB3\xA3";
    const std::string snapshot = "2011-8-5";
    const std::string name = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3\xCD\xF8";
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        t->appendRow(n);
        t->setCellText(r, 1, "www.mysite.example/blog");
        t->setCellText(r, 2, keyword);
        t->setCellText(r, 3, name + n);
        t->setCellText(r, 4, "www.partner" + n + ".example");
        t->setCellText(r, 5, normal);
        t->setCellText(r, 6, "1230000(1000)");
        t->setCellText(r, 7, snapshot);
        t->setCellText(r, 8, "12300(-15)");
        t->setCellText(r, 9, "1005(5)");
        t->setCellText(r, 10, "4567(0)");
        t->setCellText(r, 11, "41|" + normal);
    }
    return *t;
}

// Encodes the same bytes the table file would hold, so PlainWrite writes as much as Save.
std::string bytesOf(int rows) {
    return lm::table::encodeTableFile(tableOf(rows).snapshot());
}

void Save(benchmark::State& state) {
    auto& table = tableOf(static_cast<int>(state.range(0)));
    const auto path = benchDir() / "save.txt";
    for (auto _ : state)
        benchmark::DoNotOptimize(table.save(path));
    // Bytes per second use the saved file's size, multiplied by the number of iterations.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

void PlainWrite(benchmark::State& state) {
    const std::string bytes = bytesOf(static_cast<int>(state.range(0)));
    const auto path = benchDir() / "plain.txt", tmp = benchDir() / "plain.tmp";
    for (auto _ : state) {
        // Does the same disk work as a save with no table encoding: truncate and write a temp
        // file, fsync, close, then rename it over the target.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(tmp.c_str(), path.c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void Load(benchmark::State& state) {
    // One file per row count, so Load and PlainRead with the same argument read the same bytes.
    // The file is saved before the timed loop; if saving fails, the error skips the loop.
    const auto path = benchDir() / ("load" + std::to_string(state.range(0)) + ".txt");
    if (!tableOf(static_cast<int>(state.range(0))).save(path)) state.SkipWithError("not saved");
    for (auto _ : state) {
        lm::table::LinkTable t;
        // A fresh table each iteration, so every load starts from empty.
        benchmark::DoNotOptimize(t.load(path));
    }
}

void PlainRead(benchmark::State& state) {
    const auto path = benchDir() / ("load" + std::to_string(state.range(0)) + ".txt");
    if (!tableOf(static_cast<int>(state.range(0))).save(path)) state.SkipWithError("not saved");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // The size query and the buffer allocation sit inside the timed loop, so they count in
        // PlainRead's time.
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        benchmark::DoNotOptimize(::read(fd, bytes.data(), bytes.size()));
        ::close(fd);
    }
}

// UseRealTime adds "/real_time" to the names, for example "Save/1000/real_time", which main's
// lookups build. Wall time also catches the fsync waits.
BENCHMARK(Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    lm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-8s %12s %12s\n", "rows", "save/write", "load/read");
    // Prints Save over PlainWrite and Load over PlainRead for each row count, or 0 when the
    // denominator is missing. Example: Save at 12 ms and PlainWrite at 4 ms prints 3.00.
    for (const char* rows : {"1000", "10000"}) {
        auto ratio = [&](const char* a, const char* b) {
            const std::string suffix = std::string("/") + rows + "/real_time";
            const double den = reporter.seconds(b + suffix);
            return den > 0 ? reporter.seconds(a + suffix) / den : 0.0;
        };
        std::printf("%-8s %12.2f %12.2f\n", rows, ratio("Save", "PlainWrite"),
                    ratio("Load", "PlainRead"));
    }
    // The error_code overload keeps a cleanup failure from throwing.
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    benchmark::Shutdown();
}
