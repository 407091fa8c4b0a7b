// Which data folder the program uses, run as a process: named with --data, in
// the user's data folder when installed, beside the executable anywhere else.
#include "support/files.h"
#include "support/installed_program.h"
#include "support/table_file_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lm::testsupport;
namespace fs = std::filesystem;

// Where the executable runs from.
enum class Layout {
    Installed,       // <prefix>/usr/bin/linkmonitor, the bin folder compiled in
    LinkToInstalled, // a symbolic link elsewhere to the installed executable
    BuildFolder,     // the same program where it was built
    CopiedFolder,    // a copy of it in a folder of its own
};

struct Case {
    const char* name;
    Layout layout;
    // XDG_DATA_HOME as set for the run, empty to leave it unset; {T} as below.
    std::string dataHome;
    // Arguments before --print; {T} stands for the test's temporary folder.
    std::string arguments;
    // The folder the program must use: {T} as above, {EXE} for the
    // executable's folder.
    std::string expected;
    // True: a table file waits in the folder and must be printed. False: the
    // folder does not exist yet and must be created.
    bool tableThere;
};

const std::string HeaderLine = "序列,链接对象,链接关键词,网站名称,网站域名,外链认证,百度收录,"
                               "百度快照,谷歌收录,搜搜收录,雅虎外链,质量度\r\n";
const std::string PartnerLine = "1,,,,partner.example,,,,,,,\r\n";

std::string expand(std::string text, const fs::path& temp, const fs::path& exeDir) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{T}", temp.string()}, {"{EXE}", exeDir.string()}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return text;
}

std::string tableWithOnePartner() {
    TableFileBuilder b;
    b.rowHeights = {20, 20};
    b.cell(1, 0, "1");
    b.cell(1, 4, "partner.example");
    return b.build();
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DataFolderRule : public testing::TestWithParam<Case> {};

TEST_P(DataFolderRule, UsesTheFolderTheRuleNames) {
    const Case& c = GetParam();
    TempDir temp;
    const fs::path prefix = LM_TEST_PREFIX;
    const fs::path installed = prefix / "usr" / "bin" / "linkmonitor";
    fs::path exe;
    switch (c.layout) {
    case Layout::Installed:
        exe = installed;
        break;
    case Layout::LinkToInstalled:
        fs::create_directories(temp / "links");
        exe = temp / "links" / "linkmonitor";
        fs::create_symlink(installed, exe);
        break;
    case Layout::BuildFolder:
        exe = prefix / "build" / "linkmonitor";
        break;
    case Layout::CopiedFolder:
        fs::create_directories(temp / "copy");
        exe = temp / "copy" / "linkmonitor";
        fs::copy_file(installed, exe);
        break;
    }
    const fs::path exeDir = fs::canonical(exe).parent_path();
    const fs::path expected = expand(c.expected, temp.path(), exeDir);
    const bool beside = expected == exeDir / "data";
    // The build folder's data/ belongs to this case alone; start without it.
    std::error_code ec;
    fs::remove_all(exeDir / "data", ec);
    if (c.tableThere) {
        fs::create_directories(expected);
        writeFile(expected / "data.txt", tableWithOnePartner());
    }

    fs::create_directories(temp / "start");
    fs::create_directories(temp / "home");
    // XDG_DATA_HOME as the case sets it, unset otherwise.
    const std::string environment = "env -u XDG_DATA_HOME HOME='{T}/home' " + c.dataHome;
    const fs::path errors = temp / "errors.txt";
    const ProcessResult r = runProcess(
        "cd '" + (temp / "start").string() + "' && " + expand(environment, temp.path(), exeDir) +
        " '" + exe.string() + "' " + expand(c.arguments, temp.path(), exeDir) + " --print 2>'" +
        errors.string() + "'");

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, HeaderLine + (c.tableThere ? PartnerLine : ""));
    EXPECT_TRUE(fs::is_directory(expected)) << expected;
    // The partner line shows which table was read; printing writes nothing.
    EXPECT_FALSE(fs::exists(expected / "data_bak.txt"));
    // Named when it is created (perhaps not the folder the user meant), or
    // when asked; a run with nothing to report says nothing.
    const bool named =
        !beside && (!c.tableThere || c.arguments.find("--verbose") != std::string::npos);
    EXPECT_EQ(readFile(errors),
              named ? "linkmonitor: data folder " + expected.string() + "\n" : "");
    // No other candidate was created.
    for (const fs::path& other : {exeDir / "data", exeDir / "xdg", temp / "home" / ".local",
                                  temp / "xdg", temp / "start" / "xdg"}) {
        if (expected.string().starts_with(other.string())) continue;
        EXPECT_FALSE(fs::exists(other)) << other;
    }
    if (c.layout == Layout::BuildFolder) fs::remove_all(exeDir / "data", ec);
}

const Case Cases[] = {
    {"InstalledWithDataHome", Layout::Installed, "XDG_DATA_HOME='{T}/xdg'", "",
     "{T}/xdg/linkmonitor/data", false},
    {"InstalledWithoutDataHome", Layout::Installed, "", "",
     "{T}/home/.local/share/linkmonitor/data", true},
    {"InstalledVerbose", Layout::Installed, "", "--verbose",
     "{T}/home/.local/share/linkmonitor/data", true},
    {"InstalledWithEmptyDataHome", Layout::Installed, "XDG_DATA_HOME=", "",
     "{T}/home/.local/share/linkmonitor/data", false},
    {"InstalledIgnoresRelativeDataHome", Layout::Installed, "XDG_DATA_HOME=xdg", "",
     "{T}/home/.local/share/linkmonitor/data", false},
    {"ReachedThroughALink", Layout::LinkToInstalled, "XDG_DATA_HOME='{T}/xdg'", "",
     "{T}/xdg/linkmonitor/data", true},
    {"InstalledWithDataOption", Layout::Installed, "XDG_DATA_HOME='{T}/xdg'",
     "--data '{T}/sites/one'", "{T}/sites/one", false},
    {"BuildFolder", Layout::BuildFolder, "XDG_DATA_HOME='{T}/xdg'", "", "{EXE}/data", true},
    {"CopiedFolder", Layout::CopiedFolder, "XDG_DATA_HOME='{T}/xdg'", "", "{EXE}/data", false},
    {"CopiedFolderWithDataOption", Layout::CopiedFolder, "", "--data '{T}/sites/two'",
     "{T}/sites/two", true},
    {"RelativeDataOptionFromTheStartFolder", Layout::CopiedFolder, "XDG_DATA_HOME='{T}/xdg'",
     "--data here", "{T}/start/here", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataFolderRule, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Usage errors name the option, and end with exit code 64 (EX_USAGE), apart
// from 2, which says another program is using the data folder.
TEST(CommandLine, ErrorsNameTheOption) {
    InstalledProgram program;
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"-h", "linkmonitor: unknown option '-h'; see --help\n"},
        {"--print --update-all",
         "linkmonitor: options '--print' and '--update-all' cannot be used together; see "
         "--help\n"},
        {"--update-all --screenshots pictures",
         "linkmonitor: options '--update-all' and '--screenshots' cannot be used together; see "
         "--help\n"},
        {"--print --print", "linkmonitor: option '--print' is given twice; see --help\n"},
        {"--print --data", "linkmonitor: option '--data' needs a folder; see --help\n"},
        {"--data '' --print", "linkmonitor: option '--data' needs a folder; see --help\n"},
        {"--print data", "linkmonitor: unexpected argument 'data'; see --help\n"},
        {"--verbose --print --verbose",
         "linkmonitor: option '--verbose' is given twice; see --help\n"},
        {"--print --scheduled",
         "linkmonitor: option '--scheduled' goes only with '--update-all'; see --help\n"},
        {"--update-all --scheduled --scheduled",
         "linkmonitor: option '--scheduled' is given twice; see --help\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProcessResult r =
            runProcess("'" + program.exe.string() + "' " + c.arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.out, c.message);
    }
    EXPECT_TRUE(fs::is_empty(program.data));
}

} // namespace
