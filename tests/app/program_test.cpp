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
    const ProcessResult r = runProcess("cd '" + elsewhere.path().string() + "' && '" +
                                       program.exe.string() + "' --print 2>/dev/null");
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
    const ProcessResult r = runProcess("'" + program.exe.string() + "' --print 2>&1 >/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("data_unreadable_"), std::string::npos) << r.out;
}

TEST(Program, HelpListsTheOptions) {
    InstalledProgram program;
    const ProcessResult r = runProcess("'" + program.exe.string() + "' --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--print"), std::string::npos);
    EXPECT_NE(r.out.find("--update-all"), std::string::npos);
}

} // namespace
