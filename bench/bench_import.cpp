// Importing a partner list of 10,000 rows (read, checked, appended, saved
// once) against what any start pays for a table of that size: loading its
// table file plus one save. The import should stay within twice that.
#include "ratio_reporter.h"
#include "table/link_table.h"
#include "table/partner_import.h"
#include "text/codec.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& benchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("linkmonitor-import-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A spreadsheet's list of `rows` partners in UTF-8 with a header, the
// domains written as addresses, as users paste them.
std::string listOf(int rows) {
    std::string list = "domain,name,target,keyword\r\n";
    for (int r = 1; r <= rows; ++r)
        list += "http://www.partner" + std::to_string(r) + ".example/,友情链接网" +
                std::to_string(r) + ",www.mysite.example/blog,我的网站关键词\r\n";
    return list;
}

// The table file of the same partners, imported once.
const fs::path& tableFileOf(int rows) {
    static const fs::path file = [rows] {
        lm::table::LinkTable table;
        table.applyColumnLayout();
        static_cast<void>(
            lm::table::importPartners(table, lm::table::readPartnerList(listOf(rows))));
        const fs::path f = benchDir() / "table.txt";
        if (!table.save(f)) std::fprintf(stderr, "bench_import: no table file\n");
        return f;
    }();
    return file;
}

void Import(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string list = listOf(rows);
    const fs::path file = benchDir() / "imported.txt";
    for (auto _ : state) {
        lm::table::LinkTable table;
        table.applyColumnLayout();
        const auto outcome = lm::table::importPartners(table, lm::table::readPartnerList(list));
        if (outcome.added != rows || !table.save(file)) state.SkipWithError("import failed");
    }
}

void LoadAndSave(benchmark::State& state) {
    const fs::path& source = tableFileOf(static_cast<int>(state.range(0)));
    const fs::path file = benchDir() / "saved.txt";
    for (auto _ : state) {
        lm::table::LinkTable table;
        if (!table.load(source) || !table.save(file)) state.SkipWithError("load failed");
    }
}

BENCHMARK(Import)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadAndSave)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Both sides keep the memory they free for their next round. With
    // glibc's defaults whether a round's freed table goes back to the system
    // (and the next round pays page faults to take it again) depends on where
    // the last block freed happens to lie, not on the work: in this loop the
    // import's table was handed back each round and the load's was not. A
    // user's import runs once, in a fresh process, and never pays that. A
    // threshold above anything a round takes makes both sides keep their
    // memory; set before either side runs, it applies to both alike.
    // LM_BENCH_GLIBC_TRIM=1 leaves glibc's defaults, to compare.
    if (const char* trim = std::getenv("LM_BENCH_GLIBC_TRIM"); !trim || std::string(trim) != "1") {
        constexpr int Keep = 256 << 20;
        mallopt(M_TRIM_THRESHOLD, Keep);
        mallopt(M_MMAP_THRESHOLD, 32 << 20); // glibc's largest
    }
    benchmark::Initialize(&argc, argv);
    lm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.seconds("LoadAndSave/10000/real_time");
    if (load > 0)
        std::printf("\nimport of 10000 rows / (load + save): %.2f\n",
                    reporter.seconds("Import/10000/real_time") / load);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
