#include "app/csv.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/table_startup.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using lm::app::Paths;
using lm::app::Settings;
using lm::app::startUp;
using lm::table::LinkTable;
using lm::testsupport::TempDir;
using lm::text::gbk;

using lm::testsupport::readFile;
using lm::testsupport::writeFile;

namespace {

std::vector<std::string> unreadableCopies(const Paths& paths) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(paths.dataDir))
        if (e.path().filename().string().rfind("data_unreadable_", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

TEST(Startup, FirstStartInAnEmptyFolder) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    Settings settings(paths);
    LinkTable table;
    const auto report = startUp(settings, table);
    EXPECT_EQ(report.status, gbk("软件启动完成！"));
    EXPECT_TRUE(report.tableNote.empty());
    EXPECT_TRUE(std::filesystem::is_directory(paths.dataDir)); // created for the saves to come
    EXPECT_FALSE(std::filesystem::exists(paths.backupFile));
    EXPECT_EQ(settings.delayText(), "");
    EXPECT_EQ(settings.delay(), 0);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.cellText(0, 4), gbk("网站域名"));
}

struct DelayCase {
    std::string file, text;
    std::int32_t delay;
};

class DelayFile : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayFile, IsReadWholeUpToNulOrCtrlZ) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    std::filesystem::create_directories(paths.dataDir);
    writeFile(paths.delayFile, GetParam().file);
    Settings settings(paths);
    LinkTable table;
    startUp(settings, table);
    EXPECT_EQ(settings.delayText(), GetParam().text);
    EXPECT_EQ(settings.delay(), GetParam().delay);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayFile,
                         testing::Values(DelayCase{"3000\r\n", "3000\r\n", 3000},
                                         DelayCase{"2500", "2500", 2500},
                                         DelayCase{std::string("12\0 34", 6), "12", 12},
                                         DelayCase{"7\x1A"
                                                   "99",
                                                   "7", 7},
                                         DelayCase{gbk("　３０００"), gbk("　３０００"), 3000},
                                         DelayCase{"-5", "-5", -5}, DelayCase{"", "", 0}));

TEST(Startup, SetDelayRewritesTheFileExactlyAndTheDelayFollowsEvenWhenWritingFails) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    Settings settings(paths);
    LinkTable table;
    startUp(settings, table);
    EXPECT_TRUE(settings.setDelay("3000"));
    EXPECT_EQ(readFile(paths.delayFile), "3000");
    EXPECT_EQ(settings.delay(), 3000);

    std::filesystem::remove(paths.delayFile);
    std::filesystem::create_directory(paths.delayFile); // cannot be replaced by a file
    EXPECT_FALSE(settings.setDelay("1000"));
    EXPECT_EQ(settings.delay(), 1000);
}

TEST(Startup, TwoStartsLeaveTheBackupEqualToTheTableTheFirstRunSaved) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    {
        Settings settings(paths);
        LinkTable table;
        startUp(settings, table);
        table.appendPartnerRow();
        table.setCellText(1, 4, "partner.example");
        ASSERT_TRUE(table.save(paths.tableFile));
    }
    Settings settings(paths);
    LinkTable table;
    startUp(settings, table);
    EXPECT_EQ(readFile(paths.backupFile), readFile(paths.tableFile));
    EXPECT_EQ(table.cellText(1, 4), "partner.example");
}

// The notes of an unreadable table name only the backups that are there: the
// backup when it loads, else what there is (a backup that does not load, the
// folder of dated copies) or that there is none.
TEST(Startup, NotesOfAnUnreadableTableNameOnlyBackupsThatExist) {
    struct Case {
        const char* name;
        const char* backup; // the backup file's bytes; null: none
        bool datedCopy;
        const char* said;  // in the note on standard error
        const char* shown; // in the window's notice
        bool namesBackup;  // whether both name data_bak.txt
    };
    const Case cases[] = {
        {"no backup at all", nullptr, false, "there is no backup of an earlier table",
         "没有较早表格的备份", false},
        {"a backup that does not load", "EGRD", false, "data_bak.txt does not load either",
         "也无法读取", true},
        {"only dated copies", nullptr, true, "earlier tables are kept in", "较早的表格保存在",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Paths paths = Paths::under(dir.path());
        std::filesystem::create_directories(paths.dataDir);
        writeFile(paths.tableFile, "EGRD" + std::string(600, '\x7F'));
        if (c.backup) writeFile(paths.backupFile, c.backup);
        if (c.datedCopy) {
            std::filesystem::create_directories(paths.backupsDir);
            LinkTable earlier;
            ASSERT_TRUE(earlier.save(paths.backupsDir / "data_2026-01-02.txt"));
        }
        Settings settings(paths);
        LinkTable table;
        const auto report = startUp(settings, table);
        EXPECT_NE(report.tableNote.find(c.said), std::string::npos) << report.tableNote;
        EXPECT_NE(report.tableNotice.find(c.shown), std::string::npos) << report.tableNotice;
        EXPECT_EQ(report.tableNote.find("holds the last table"), std::string::npos);
        EXPECT_EQ(report.tableNotice.find("上一次成功读取的表格"), std::string::npos);
        EXPECT_EQ(report.tableNote.find("data_bak.txt") != std::string::npos, c.namesBackup)
            << report.tableNote;
        EXPECT_EQ(report.tableNotice.find("data_bak.txt") != std::string::npos, c.namesBackup)
            << report.tableNotice;
        // A dated copy that loads can be restored from the restore box.
        EXPECT_EQ(report.backupRestorable, c.datedCopy);
    }
}

TEST(Startup, UnreadableTableFileIsKeptAsideAndSurvivesLaterStartsAndSaves) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    std::filesystem::create_directories(paths.dataDir);
    const std::string broken = "EGRD" + std::string(600, '\x7F'); // a version no reader knows
    writeFile(paths.tableFile, broken);

    Settings first(paths);
    LinkTable table;
    const auto report = startUp(first, table);
    const auto copies = unreadableCopies(paths);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(paths.dataDir / copies[0]), broken);
    EXPECT_EQ(report.status, gbk("表格文件无法读取，已另存为 ") + copies[0]);
    EXPECT_NE(report.tableNote.find(copies[0]), std::string::npos);
    EXPECT_EQ(table.rowCount(), 1);

    // A second start finds the same file and keeps no second copy.
    Settings second(paths);
    LinkTable again;
    startUp(second, again);
    EXPECT_EQ(unreadableCopies(paths), copies);

    ASSERT_TRUE(again.save(paths.tableFile)); // the empty table replaces the broken file
    Settings third(paths);
    LinkTable last;
    EXPECT_EQ(startUp(third, last).status, gbk("软件启动完成！"));
    EXPECT_EQ(unreadableCopies(paths), copies);
    EXPECT_EQ(readFile(paths.dataDir / copies[0]), broken);
}

// The table starts on its own, apart from the settings files: its status
// names only the table, a reader keeps nothing, and the owner's restore
// makes the backup the table file.
TEST(Startup, TableStartsAndIsRestoredApartFromTheSettingsFiles) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    std::filesystem::create_directories(paths.delayFile); // unreadable settings, not looked at
    std::filesystem::create_directories(paths.enginesFile);
    LinkTable good;
    good.applyColumnLayout();
    good.appendPartnerRow();
    ASSERT_TRUE(good.save(paths.backupFile));
    const std::string broken = "EGRD";
    writeFile(paths.tableFile, broken);

    LinkTable read;
    const auto asReader = lm::app::loadTableAtStart(paths, lm::app::FolderAccess::Reader, read);
    EXPECT_TRUE(asReader.tableUnreadable);
    EXPECT_EQ(asReader.status, gbk("表格文件无法读取"));
    EXPECT_TRUE(unreadableCopies(paths).empty());
    EXPECT_FALSE(std::filesystem::exists(paths.backupsDir));

    LinkTable table;
    const auto asOwner = lm::app::loadTableAtStart(paths, lm::app::FolderAccess::Owner, table);
    const auto copies = unreadableCopies(paths);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(asOwner.status, gbk("表格文件无法读取，已另存为 ") + copies[0]);
    ASSERT_TRUE(asOwner.backupRestorable);
    EXPECT_EQ(asOwner.restorable.front().file, paths.backupFile);
    EXPECT_EQ(asOwner.restorable.front().rows, 1);

    ASSERT_TRUE(lm::app::restoreBackup(paths, table, asOwner.restorable.front().file));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(readFile(paths.tableFile), readFile(paths.backupFile));
    EXPECT_EQ(readFile(paths.dataDir / copies[0]), broken);
}

// The permissions of a file, owner and group aside.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// data_bak.txt, the dated backups and the copy of an unreadable table are
// never more readable than the table: they take its permissions, narrowed
// by those a backup already had, and (as root) its owner and group.
TEST(Startup, BackupsAreNeverMoreReadableThanTheTable) {
    TempDir dir;
    const Paths paths = Paths::under(dir.path());
    std::filesystem::create_directories(paths.dataDir);
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    ASSERT_TRUE(table.save(paths.tableFile));
    writeFile(paths.backupFile, "an older backup");
    ASSERT_EQ(::chmod(paths.backupFile.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(paths.tableFile.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(paths.tableFile.c_str(), 4321, 4322), 0);
    }
    {
        Settings settings(paths);
        LinkTable started;
        startUp(settings, started);
    }
    std::vector<std::filesystem::path> dated;
    for (const auto& e : std::filesystem::directory_iterator(paths.backupsDir))
        dated.push_back(e.path());
    ASSERT_EQ(dated.size(), 1u);
    for (const auto& backup : {paths.backupFile, dated[0]}) {
        EXPECT_EQ(modeOf(backup), 0600u) << backup;
        struct stat info {};
        ASSERT_EQ(::stat(backup.c_str(), &info), 0);
        if (root) {
            EXPECT_EQ(info.st_uid, 4321u) << backup;
            EXPECT_EQ(info.st_gid, 4322u) << backup;
        }
    }

    // A backup the user made stricter than the table stays so.
    ASSERT_EQ(::chmod(paths.tableFile.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(paths.backupFile.c_str(), 0400), 0);
    {
        Settings settings(paths);
        LinkTable started;
        startUp(settings, started);
    }
    EXPECT_EQ(modeOf(paths.backupFile), 0400u);

    // A table file that does not load is kept aside as private as it was.
    writeFile(paths.tableFile, "EGRD");
    ASSERT_EQ(::chmod(paths.tableFile.c_str(), 0640), 0);
    Settings settings(paths);
    LinkTable started;
    startUp(settings, started);
    const auto copies = unreadableCopies(paths);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(modeOf(paths.dataDir / copies[0]), 0640u);
}

struct EnginesCase {
    std::string file;
    lm::checks::EngineHosts expected;
    std::vector<int> unusable; // line numbers
};

class EnginesFile : public testing::TestWithParam<EnginesCase> {};

TEST_P(EnginesFile, NamesHostsAndEveryLineItCannotUse) {
    const auto read = lm::app::parseEngineHosts(GetParam().file);
    const auto& e = GetParam().expected;
    EXPECT_EQ(read.hosts.baidu, e.baidu);
    EXPECT_EQ(read.hosts.google, e.google);
    EXPECT_EQ(read.hosts.soso, e.soso);
    EXPECT_EQ(read.hosts.yahoo, e.yahoo);
    std::vector<int> unusable;
    for (const auto& line : read.unusable)
        unusable.push_back(line.number);
    EXPECT_EQ(unusable, GetParam().unusable);
}

lm::checks::EngineHosts hostsWith(std::string baidu, std::string yahoo,
                                  std::string google = "www.google.com.hk") {
    lm::checks::EngineHosts h;
    h.baidu = std::move(baidu);
    h.yahoo = std::move(yahoo);
    h.google = std::move(google);
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnginesFile,
    testing::Values(
        EnginesCase{"", {}, {}},
        EnginesCase{"# local engines\n\nbaidu = 127.0.0.1:8080\r\nyahoo=localhost\n",
                    hostsWith("127.0.0.1:8080", "localhost"),
                    {}},
        EnginesCase{"baidu=\nbaidu=a b\nbaidu=host:\nbaidu=:80\nbaidu=h:8x\nbing=x\nyahoo\n",
                    {},
                    {1, 2, 3, 4, 5, 6, 7}},
        EnginesCase{
            "baidu=h/path\nbaidu=ok.example", hostsWith("ok.example", "sitemap.cn.yahoo.com"), {1}},
        // The forms people write: a comment after the host, the scheme
        // before it, an IPv6 address.
        EnginesCase{"baidu=127.0.0.1:8080   # the test engine\n"
                    "yahoo=http://yahoo.local/\n"
                    "google=[::1]:8081\n",
                    hostsWith("127.0.0.1:8080", "yahoo.local", "[::1]:8081"),
                    {}},
        // Nothing the checks could ask: another scheme, a broken address.
        EnginesCase{
            "baidu=https://secure.example\ngoogle=[::1\nyahoo=[::1]:99999999\n", {}, {1, 2, 3}},
        // Ports 0 to 65535, IPv6 and names as a browser reads them; the host
        // stays as written.
        EnginesCase{"baidu=h:65536\ngoogle=[::1]:70000\nyahoo=[1::2::3]:80\nsoso=xn--zz.com\n"
                    "baidu=h:99999\ngoogle=[0:0::1]:65535\nyahoo=h:0\n",
                    hostsWith("www.baidu.com", "h:0", "[0:0::1]:65535"),
                    {1, 2, 3, 4, 5}}));

// Control characters from a page or a user: escaped for the terminal and in
// JSON, U+FFFD in a CSV field but for line breaks and tabs, which stay in the
// quoted field; everything else as it is.
TEST(SafeText, ControlCharactersForTheTerminalCsvAndJson) {
    using lm::app::SafeFor;
    using lm::app::safeText;
    using namespace std::string_literals;
    const std::string Fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text, terminal, csvField, json;
    };
    const Case cases[] = {
        {"我的 keyword", "我的 keyword", "我的 keyword", "我的 keyword"},
        {"\x1b[2J", "\\x1b[2J", Fffd + "[2J", "\\u001b[2J"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", Fffd + "]0;title" + Fffd,
         "\\u001b]0;title\\u0007"},
        {"a\x7f", "a\\x7f", "a" + Fffd, "a\\u007f"},
        {"\xC2\x9B"
         "31m\xC2\x85",
         "\\u009b31m\\u0085", Fffd + "31m" + Fffd, "\\u009b31m\\u0085"},
        {"nul\0"s, "nul\\x00", "nul" + Fffd, "nul\\u0000"},
        {"two\nlines\ttab\r", "two\\nlines\\ttab\\r", "\"two\nlines\ttab\r\"",
         "two\\nlines\\ttab\\r"},
        {"\tlead", "\\tlead", "\"'\tlead\"", "\\tlead"},
        {"a\\b\"c", "a\\b\"c", "\"a\\b\"\"c\"", "a\\\\b\\\"c"},
        {"\xFF\xC2", Fffd + Fffd, Fffd + Fffd, Fffd + Fffd},
        {"\xC2\xA0\xC3\x9B", "\xC2\xA0\xC3\x9B", "\xC2\xA0\xC3\x9B",
         "\xC2\xA0\xC3\x9B"}, // no-break space and Û are no controls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(safeText(c.text, SafeFor::Terminal), c.terminal);
        std::string field;
        lm::app::appendCsvField(field, c.text);
        EXPECT_EQ(field, c.csvField);
        EXPECT_EQ(safeText(c.text, SafeFor::JsonString), c.json);
    }
}

TEST(Csv, QuotesFieldsWithSeparatorsQuotesAndLineBreaks) {
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    table.setCellText(1, 1, "a,b");
    table.setCellText(1, 2, "say \"hi\"");
    table.setCellText(1, 3, "two\r\nlines");
    table.setCellText(1, 4, gbk("网站"));
    const std::string csv = lm::app::tableAsCsv(table);
    const std::string second = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(second, "1,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",网站,,,,,,,\r\n");
}

} // namespace
