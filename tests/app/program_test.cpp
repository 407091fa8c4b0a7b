// Runs the real program as a process.
#include "support/table_file_builder.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

using lm::testsupport::TempDir;

namespace {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
};

ProcessResult run(const std::string& command) {
    ProcessResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A copy of the program in a folder of its own, with data/ beside it.
struct InstalledProgram {
    TempDir dir;
    std::filesystem::path exe = dir / "linkmonitor";
    InstalledProgram() {
        std::filesystem::copy_file(LM_PROGRAM_PATH, exe);
        std::filesystem::create_directories(dir / "data");
    }
};

TEST(Program, UsesTheFilesBesideItselfWhereverItIsStartedFrom) {
    InstalledProgram program;
    lm::testsupport::TableFileBuilder b;
    b.rowHeights = {20, 20};
    b.cell(1, 0, "1");
    b.cell(1, 4, "partner.example");
    const std::string bytes = b.build();
    std::ofstream(program.dir / "data" / "data.txt", std::ios::binary)
        .write(bytes.data(), bytes.size());

    TempDir elsewhere;
    const ProcessResult r = run("cd '" + elsewhere.path().string() + "' && '" + program.exe.string() +
                      "' --print 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "序列,链接对象,链接关键词,网站名称,网站域名,外链认证,百度收录,百度快照,谷歌收录,"
              "搜搜收录,雅虎外链,质量度\r\n1,,,,partner.example,,,,,,,\r\n");
    EXPECT_EQ(lm::table::readWholeFile(program.dir / "data" / "data_bak.txt"), bytes);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(Program, NotesAnUnreadableTableOnStandardErrorOnly) {
    InstalledProgram program;
    std::ofstream(program.dir / "data" / "data.txt") << "not a table";
    const ProcessResult r = run("'" + program.exe.string() + "' --print 2>&1 >/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("data_unreadable_"), std::string::npos) << r.out;
}

TEST(Program, HelpListsTheOptions) {
    InstalledProgram program;
    const ProcessResult r = run("'" + program.exe.string() + "' --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--print"), std::string::npos);
}

} // namespace
