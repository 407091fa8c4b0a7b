// Runs the real program as a process.
#include "support/installed_program.h"
#include "support/table_file_builder.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <fstream>

using lm::testsupport::InstalledProgram;
using lm::testsupport::ProcessResult;
using lm::testsupport::runProcess;
using lm::testsupport::TempDir;

namespace {

// The table is written beside the installed executable and the program is started from an empty
// temporary directory. The expected output shows data.txt was found by the program's own location,
// not the working directory, and the emptiness check shows nothing was created where it was
// started.
TEST(Program, UsesTheFilesBesideItselfWhereverItIsStartedFrom) {
    InstalledProgram program;
    lm::testsupport::TableFileBuilder b;
    // Two rows, row 0 and data row 1; column 0 and column 4 of row 1 become the first and fifth
    // fields of the printed line.
    b.rowHeights = {20, 20};
    b.cell(1, 0, "1");
    b.cell(1, 4, "partner.example");
    const std::string bytes = b.build();
    // Written in binary mode so the built bytes reach the file exactly.
    std::ofstream(program.dir / "data" / "data.txt", std::ios::binary)
        .write(bytes.data(), bytes.size());

    TempDir elsewhere;
    // Standard error is discarded, so r.out holds only what --print writes to standard output.
    const ProcessResult r = runProcess("cd '" + elsewhere.path().string() + "' && '" +
                                       program.exe.string() + "' --print 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    // The header has twelve names and row 1 has twelve fields, eleven commas each, every line
    // ended by CRLF; cells never set print as empty fields.
    EXPECT_EQ(r.out,
              "序列,链接对象,链接关键词,网站名称,网站域名,外链认证,百度收录,百度快照,谷歌收录,"
              "搜搜收录,雅虎外链,质量度\r\n1,,,,partner.example,,,,,,,\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // Printing only reads: no backup, no lock file, nothing else.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(program.dir / "data"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"data.txt"});
}

// A truncated table file: the last table that loaded stays in the backup,
// the unreadable file is kept aside, the note names both, and the exit code
// (5) tells a script that nothing was printed or updated.
TEST(Program, UnreadableTableIsKeptAsideAndNeverTakesTheBackup) {
    InstalledProgram program;
    lm::testsupport::TableFileBuilder b;
    b.rowHeights = {20, 20};
    b.cell(1, 0, "1");
    b.cell(1, 4, "partner.example");
    const std::string good = b.build();
    // Cutting the last 30 bytes leaves a file that no longer loads, while the backup keeps the
    // full bytes to compare against later.
    const std::string truncated = good.substr(0, good.size() - 30);
    std::ofstream(program.dir / "data" / "data_bak.txt", std::ios::binary) << good;
    std::ofstream(program.dir / "data" / "data.txt", std::ios::binary) << truncated;

    // Redirections apply left to right: standard error first joins the pipe, then standard output
    // goes to /dev/null, so out holds only standard error.
    const ProcessResult printed =
        runProcess("'" + program.exe.string() + "' --print 2>&1 >/dev/null");
    EXPECT_EQ(printed.exitCode, 5);
    EXPECT_NE(printed.out.find("data_bak.txt holds the last table that loaded"), std::string::npos)
        << printed.out;

    const ProcessResult updated =
        runProcess("'" + program.exe.string() + "' --update-all 2>&1 >/dev/null");
    EXPECT_EQ(updated.exitCode, 5);
    EXPECT_NE(updated.out.find("data_unreadable_"), std::string::npos) << updated.out;
    EXPECT_NE(updated.out.find("data_bak.txt holds the last table that loaded"), std::string::npos)
        << updated.out;
    // After both runs the backup still holds the good bytes, so the truncated file never replaced
    // it.
    EXPECT_EQ(lm::table::readWholeFile(program.dir / "data" / "data_bak.txt"), good);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(program.dir / "data"))
        if (entry.path().filename().string().rfind("data_unreadable_", 0) == 0) {
            ++kept;
            EXPECT_EQ(lm::table::readWholeFile(entry.path()), truncated);
        }
    // Across both runs exactly one copy was kept aside, and it holds the truncated bytes.
    EXPECT_EQ(kept, 1);
}

TEST(Program, HelpListsTheOptions) {
    InstalledProgram program;
    const ProcessResult r = runProcess("'" + program.exe.string() + "' --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--print"), std::string::npos);
    EXPECT_NE(r.out.find("--update-all"), std::string::npos);
    // Every exit code a script may meet, each on a line of its own.
    const auto section = r.out.find("\nExit codes");
    ASSERT_NE(section, std::string::npos) << r.out;
    const std::string codes = r.out.substr(section);
    // Each code must open its own line after two spaces and be followed by a space, so only the
    // whole code matches, not the first digit of a longer one.
    for (const char* code : {"0", "1", "2", "3", "4", "5", "64"})
        EXPECT_NE(codes.find("\n  " + std::string(code) + " "), std::string::npos) << code;
}

} // namespace
