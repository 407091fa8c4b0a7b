// Odd things in the data folder, met by the program as a process: a
// directory or a FIFO where a file should be, and a table file reached
// through a symbolic link.
#include "support/fake_web.h"
#include "support/files.h"
#include "support/installed_program.h"
#include "support/partner_sites.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using namespace lm::testsupport;
namespace fs = std::filesystem;

enum class Kind { Directory, Fifo };

struct OddFile {
    const char* name;
    Kind kind;
    // What standard error says of it, after the file's path.
    const char* note;
    bool isTable;
};

void PrintTo(const OddFile& c, std::ostream* os) {
    *os << c.name << (c.kind == Kind::Directory ? " as a directory" : " as a FIFO");
}

class OddDataFile : public testing::TestWithParam<OddFile> {};

// No mode crashes or hangs (each run is bounded by `timeout`); each says what
// it found. A table that does not load ends --print, --update-all, --report
// and --changes with exit code 5; a settings file that cannot be read leaves
// its default and the run goes on.
TEST_P(OddDataFile, EveryModeSaysSoWithoutCrashOrHang) {
    const OddFile& c = GetParam();
    InstalledProgram program;
    const fs::path odd = program.data / c.name;
    if (!c.isTable) {
        lm::table::LinkTable table;
        table.applyColumnLayout();
        ASSERT_TRUE(table.save(program.data / "data.txt"));
    }
    if (c.kind == Kind::Directory)
        fs::create_directories(odd / "inside");
    else
        ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);

    const fs::path errors = program.dir / "errors.txt";
    const struct {
        const char* arguments;
        int tableExit; // exit code when the odd file is data.txt
        bool readsSettings;
    } modes[] = {
        {"--print", 5, true},
        {"--update-all", 5, true},
        {"--report", 5, true},
        {"--changes", 5, true},
        {"--history partner.example", 0, false},
        {"--first-paint", 0, true}, // the window, on the offscreen platform
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.arguments);
        const ProcessResult r =
            runProcess("QT_QPA_PLATFORM=offscreen timeout 60 '" + program.exe.string() + "' " +
                       mode.arguments + " 2>'" + errors.string() + "'");
        EXPECT_EQ(r.exitCode, c.isTable ? mode.tableExit : 0);
        const std::string said = readFile(errors);
        if (mode.readsSettings) {
            EXPECT_NE(said.find(odd.string() + c.note), std::string::npos) << said;
        }
        if (c.isTable && mode.tableExit == 5) {
            EXPECT_EQ(r.out.find("序列"), std::string::npos); // no table printed for it
        }
        // The odd thing is still there, untouched.
        EXPECT_EQ(fs::status(odd).type(),
                  c.kind == Kind::Directory ? fs::file_type::directory : fs::file_type::fifo);
    }
}

const OddFile OddFiles[] = {
    {"data.txt", Kind::Directory, " cannot be read (it is a directory, not a file)", true},
    {"data.txt", Kind::Fifo, " cannot be read (it is a named pipe (FIFO), not a file)", true},
    {"mirtal.txt", Kind::Directory,
     " cannot be read (it is a directory, not a file); the delay is 0", false},
    {"mirtal.txt", Kind::Fifo,
     " cannot be read (it is a named pipe (FIFO), not a file); the delay is 0", false},
    {"engines.txt", Kind::Directory,
     " cannot be read (it is a directory, not a file); the usual engines are asked", false},
    {"engines.txt", Kind::Fifo,
     " cannot be read (it is a named pipe (FIFO), not a file); the usual engines are asked", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OddDataFile, testing::ValuesIn(OddFiles), [](const auto& info) {
    return std::string(info.param.name == std::string("data.txt")     ? "Table"
                       : info.param.name == std::string("mirtal.txt") ? "Delay"
                                                                      : "Engines") +
           (info.param.kind == Kind::Directory ? "Directory" : "Fifo");
});

// A data.txt that is a symbolic link to a table kept elsewhere stays a link:
// the saves of --update-all write the file it leads to.
TEST(SymlinkedTable, StaysALinkAndItsTargetGetsTheSaves) {
    FakeWeb web;
    InstalledProgram program;
    web.writeEnginesFile(program.data);
    fs::create_directories(program.dir / "kept");
    const fs::path target = program.dir / "kept" / "table.dat";
    lm::table::LinkTable table;
    table.appendPartnerRow();
    PartnerSite(1).serve(web);
    PartnerSite(1).fillRow(table, 1, web);
    ASSERT_TRUE(table.save(target));
    fs::create_symlink("../kept/table.dat", program.data / "data.txt");

    const ProcessResult r = runProcess("'" + program.exe.string() + "' --update-all 2>/dev/null");

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(program.data / "data.txt"));
    EXPECT_EQ(fs::read_symlink(program.data / "data.txt"), "../kept/table.dat");
    lm::table::LinkTable saved;
    ASSERT_TRUE(saved.load(target));
    EXPECT_EQ(resultCells(saved, 1), PartnerSite(1).results());
    EXPECT_FALSE(fs::exists(program.dir / "kept" / "table.dat.saving"));
    EXPECT_FALSE(fs::exists(program.data / "data.txt.saving"));
}

} // namespace
