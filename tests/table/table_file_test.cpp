#include "support/files.h"
#include "support/table_file_builder.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "table/table_file.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using lm::table::LinkTable;
using lm::testsupport::TableFileBuilder;
using lm::testsupport::TempDir;
using lm::text::gbk;

using lm::testsupport::readFile;
using lm::testsupport::writeFile;

namespace {

std::vector<std::string> headerTexts() {
    std::vector<std::string> texts;
    for (const char* t : {"序列", "链接对象", "链接关键词", "网站名称", "网站域名", "外链认证",
                          "百度收录", "百度快照", "谷歌收录", "搜搜收录", "雅虎外链", "质量度"})
        texts.push_back(gbk(t));
    return texts;
}

// The committed file tables/<name> under the test data: what the writer
// wrote and what the builder composes must both equal it, so that one change
// to the writer and the builder together does not go unnoticed.
void expectGoldenFile(const char* name, const std::string& written, const std::string& built) {
    const auto path = std::filesystem::path(LM_TEST_DATA_DIR) / "tables" / name;
    const std::string golden = readFile(path);
    EXPECT_EQ(written, golden) << "the writer against " << name;
    EXPECT_EQ(built, golden) << "the builder against " << name;
}

// The file a fresh table with its column layout writes, composed by hand.
TableFileBuilder freshTableFile() {
    TableFileBuilder b;
    b.headerRow(headerTexts());
    for (int c = 0; c < 12; ++c)
        b.flag(0, c, 0x10);
    return b;
}

TEST(TableFileWriter, HeaderOnlyTableIsExactly1016Bytes) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    ASSERT_TRUE(table.save(dir / "data.txt"));
    const std::string written = readFile(dir / "data.txt");
    EXPECT_EQ(written.size(), 1016u);
    expectGoldenFile("header_only.dat", written, freshTableFile().build());
}

TEST(TableFileWriter, AddedRowWithOnlyItsHeadingAdds38Bytes) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    ASSERT_TRUE(table.save(dir / "data.txt"));

    TableFileBuilder expected;
    expected.rowHeights = {20, 20};
    expected.headerRow(headerTexts());
    expected.cell(1, 0, "1");
    for (int c = 0; c < 12; ++c)
        expected.flag(0, c, 0x10);
    expected.flag(1, 0, 0x10);
    const std::string written = readFile(dir / "data.txt");
    EXPECT_EQ(written.size(), 1054u);
    expectGoldenFile("one_row.dat", written, expected.build());
}

TEST(TableFileWriter, CellsChangedByTheUserCarryTheChangedFlagProgramWritesDoNot) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    table.editCellText(1, 1, "x");
    table.editCellText(1, 1, ""); // emptied by the user: flag record, no cell record
    table.setCellText(1, 5, gbk("正常"));
    ASSERT_TRUE(table.save(dir / "data.txt"));

    TableFileBuilder expected;
    expected.rowHeights = {20, 20};
    expected.headerRow(headerTexts());
    expected.cell(1, 0, "1");
    expected.cell(1, 5, gbk("正常"));
    for (int c = 0; c < 12; ++c)
        expected.flag(0, c, 0x10);
    expected.flag(1, 0, 0x10);
    expected.flag(1, 1, 0x20);
    expectGoldenFile("changed_flags.dat", readFile(dir / "data.txt"), expected.build());
}

// Files of every version load their texts, flags and sizes.
class TableFileVersions : public testing::TestWithParam<int> {};

TEST_P(TableFileVersions, LoadTextsFlagsAndSizes) {
    const int version = GetParam();
    TableFileBuilder b(version);
    b.setProperty(16, 25); // default row height
    b.setProperty(20, 80); // default column width
    b.rowHeights = {25, -1};
    b.columnWidths = {31, 0, 3, -1, 103};
    b.headerRow({"A", "B", "C", "D", "E"});
    b.merged({1, 1, 1, 1, 3, 2}); // reaches beyond the rows
    b.cell(1, 0, "1");
    b.cell(1, 2, gbk("关键词"));
    b.cell(7, 1, "beyond the rows"); // skipped
    if (version >= 2) b.flag(1, 3, 0x20);
    TempDir dir;
    writeFile(dir / "data.txt", b.build());

    LinkTable table;
    ASSERT_TRUE(table.load(dir / "data.txt"));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.columnCount(), 5);
    EXPECT_EQ(table.cellText(0, 4), "E");
    EXPECT_EQ(table.cellText(1, 2), gbk("关键词"));
    EXPECT_EQ(table.cellFlags(0, 3), 0x10u);
    EXPECT_EQ(table.cellFlags(1, 0), 0x10u);
    EXPECT_EQ(table.cellFlags(1, 1), 0u);    // the merged range's master
    EXPECT_EQ(table.cellFlags(1, 2), 0x60u); // merged by the range, changed by the load
    EXPECT_EQ(table.cellFlags(1, 3), version >= 2 ? 0x20u : 0u);
    EXPECT_EQ(table.rowHeight(0), 25);
    EXPECT_EQ(table.columnWidth(1), 6);
    EXPECT_EQ(table.columnWidth(2), 6);
    // Negative: the size the row or column was created with, which is the
    // default the table held before the load, not the file's.
    EXPECT_EQ(table.rowHeight(1), 20);
    EXPECT_EQ(table.columnWidth(3), 67);
    ASSERT_TRUE(table.load(dir / "data.txt"));
    EXPECT_EQ(table.rowHeight(1), 25);
    EXPECT_EQ(table.columnWidth(3), 80);

    ASSERT_TRUE(table.save(dir / "data.txt"));
    const std::string saved = readFile(dir / "data.txt");
    EXPECT_EQ(saved.substr(4, 4), std::string("\x06\0\0\0", 4)); // always written as version 6
    LinkTable reloaded;
    ASSERT_TRUE(reloaded.load(dir / "data.txt"));
    EXPECT_EQ(reloaded.cellText(1, 2), gbk("关键词"));
}

INSTANTIATE_TEST_SUITE_P(Versions, TableFileVersions, testing::Values(1, 2, 3, 4, 5, 6));

TableFileBuilder fileWithEverySection() {
    TableFileBuilder b;
    b.setProperty(136, 0x41424344); // print title text
    b.setProperty(424, -12);
    b.rowHeights = {20, 20, 30};
    b.headerRow(headerTexts());
    b.columnType("\x02\0\0\0h\0\0\0", {"one", "two"});
    b.columnType("\x03\0\0\0e\0\0\0", {});
    b.merged({1, 1, 1, 1, 2, 2});
    b.cell(1, 0, "1");
    b.cell(2, 0, "2");
    b.cell(2, 3, gbk("网站"));
    b.font(1, 2, std::string("\xF4\xFF\xFF\xFF", 4) + "face");
    for (int k = 0; k < 6; ++k)
        b.attribute(k, 2, 1 + k, 0x10 + k);
    for (int c = 0; c < 12; ++c)
        b.flag(0, c, 0x10);
    b.flag(1, 0, 0x10);
    b.flag(1, 2, 0x40);
    b.flag(2, 0, 0x10);
    b.flag(2, 1, 0x40);
    b.flag(2, 2, 0x40);
    b.flag(2, 3, 0x20);
    b.formula({1, 2, 501, 3});
    b.total({6, 1, 2, 3});
    return b;
}

TEST(TableFileReader, RecordsOfEverySectionAreKeptAndWrittenBack) {
    const std::string original = fileWithEverySection().build();
    const auto loaded = lm::table::decodeTableFile(original);
    ASSERT_TRUE(loaded);
    expectGoldenFile("every_section.dat", lm::table::encodeTableFile(*loaded), original);
}

TEST(TableFileReader, LaterRecordForTheSameCellCounts) {
    TableFileBuilder b;
    b.rowHeights = {20, 20};
    b.cell(1, 1, "first");
    b.cell(1, 1, "second");
    b.flag(1, 1, 0x20);
    b.flag(1, 1, 0x30);
    const auto loaded = lm::table::decodeTableFile(b.build());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->findCell(1, 1)->text, "second");
    EXPECT_EQ(loaded->flags(1, 1), 0x30u);
}

TEST(TableFileReader, TextFieldWithoutNulIsCutAtItsWidth) {
    TableFileBuilder b(5);
    b.rowHeights = {20, 20};
    b.cell(1, 1, std::string(256, 'x')); // fills the whole fixed field
    b.cell(1, 2, "next");
    const auto loaded = lm::table::decodeTableFile(b.build());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->findCell(1, 1)->text, std::string(256, 'x'));
    EXPECT_EQ(loaded->findCell(1, 2)->text, "next");
}

TEST(TableFileReader, EveryTruncatedPrefixFailsCleanly) {
    const std::string whole = fileWithEverySection().build();
    ASSERT_TRUE(lm::table::decodeTableFile(whole));
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(lm::table::decodeTableFile(std::string_view(whole).substr(0, n))) << n;
}

struct RefusedFile {
    const char* name;
    std::string bytes;
};

std::vector<RefusedFile> refusedFiles() {
    auto padded = [](std::string s) {
        s.resize(std::max<std::size_t>(s.size(), 600), '\0');
        return s;
    };
    auto claiming = [&](int offset, std::int32_t count) {
        TableFileBuilder b;
        b.forceCount(offset, count);
        return padded(b.build());
    };
    std::string wrongMagic = freshTableFile().build();
    wrongMagic[0] = 'X';
    std::string version7 = freshTableFile().build();
    version7[4] = 7;
    std::string version0 = freshTableFile().build();
    version0[4] = 0;
    // Read as no cell at all, it would let the next save erase the partner.
    TableFileBuilder negativeCells = freshTableFile();
    negativeCells.rowHeights = {20, 20};
    negativeCells.cell(1, 0, "1");
    negativeCells.cell(1, 4, "partner.example");
    negativeCells.flag(1, 0, 0x10);
    negativeCells.forceCount(92, -1);
    return {
        {"539Bytes", freshTableFile().build().substr(0, 539)},
        {"WrongMagic", wrongMagic},
        {"Version7", version7},
        {"Version0", version0},
        {"TwoBillionRows", claiming(0, 2'000'000'000)},
        {"TwoBillionColumns", claiming(4, 2'000'000'000)},
        {"NegativeRows", claiming(0, -1)},
        {"PartnerRowWithNegativeCellCount", negativeCells.build()},
        {"TwoBillionColumnTypes", claiming(84, 2'000'000'000)},
        {"TwoBillionMergedRanges", claiming(88, 2'000'000'000)},
        {"TwoBillionCells", claiming(92, 2'000'000'000)},
        {"TwoBillionFonts", claiming(96, 2'000'000'000)},
        {"TwoBillionFlags", claiming(124, 2'000'000'000)},
        {"TwoBillionFormulas", claiming(128, 2'000'000'000)},
    };
}

class RefusedTableFile : public testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedTableFile, LeavesTheTableAsItWas) {
    TempDir dir;
    writeFile(dir / "data.txt", GetParam().bytes);
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    table.setCellText(1, 4, "partner.example");
    table.setColumnWidth(5, 80);
    EXPECT_FALSE(table.load(dir / "data.txt"));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cellText(1, 4), "partner.example");
    EXPECT_EQ(table.columnWidth(5), 80);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedTableFile, testing::ValuesIn(refusedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// The address space this process has mapped so far.
std::size_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// In a child process that may map only 256 MiB more than it has, and ends at
// the first allocation that does not fit: a reader that sizes its buffer
// from the length field before checking it against the file dies, even if it
// would catch the failure and refuse the file afterwards.
TEST(TableFileReaderDeathTest, HugeCellTextLengthIsRefusedWithoutAllocating) {
    TableFileBuilder b;
    b.rowHeights = {20, 20};
    std::string bytes = b.build();
    std::string record;
    TableFileBuilder::add(record, 1);
    TableFileBuilder::add(record, 1);
    TableFileBuilder::add(record, 2'000'000'000); // text length far beyond the file
    bytes += record + std::string(100, 'x');
    bytes[12 + 92] = 1; // one cell record
    const auto decodeWithBoundedMemory = [&bytes] {
        const rlimit limit{mappedBytes() + (256u << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        std::set_new_handler([] { std::_Exit(2); });
        std::_Exit(lm::table::decodeTableFile(bytes) ? 1 : 0);
    };
    EXPECT_EXIT(decodeWithBoundedMemory(), testing::ExitedWithCode(0), "");
}

TEST(TableFileSave, FailedSaveLeavesThePreviousFileAndReportsFailure) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    ASSERT_TRUE(table.save(dir / "data.txt"));
    const std::string before = readFile(dir / "data.txt");

    // A directory in the way of the temporary file defeats even root.
    std::filesystem::create_directory(lm::table::temporaryPathFor(dir / "data.txt"));
    table.appendPartnerRow();
    EXPECT_FALSE(table.save(dir / "data.txt"));
    EXPECT_EQ(readFile(dir / "data.txt"), before);
    std::filesystem::remove(lm::table::temporaryPathFor(dir / "data.txt"));

    // A parent that is a file.
    EXPECT_FALSE(table.save(dir / "data.txt" / "data.txt"));
    EXPECT_EQ(readFile(dir / "data.txt"), before);
}

// A save replaces a file, never a FIFO (or a device: the same rule, not
// tried here, where a fault would replace a device of the machine) that
// stands where the table file should be, directly or at the end of a
// symbolic link; through a link to a file it writes that file and keeps the
// link.
TEST(TableFileSave, SaveReplacesOnlyAFileAndKeepsALink) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(table.save(dir / "fifo"));
    std::filesystem::create_symlink("fifo", dir / "data.txt");
    EXPECT_FALSE(table.save(dir / "data.txt"));
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
    EXPECT_FALSE(std::filesystem::exists(dir / "fifo.saving"));

    std::filesystem::create_directories(dir / "kept");
    std::filesystem::remove(dir / "data.txt");
    std::filesystem::create_symlink("kept/table.dat", dir / "data.txt");
    ASSERT_TRUE(table.save(dir / "data.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data.txt"));
    LinkTable saved;
    EXPECT_TRUE(saved.load(dir / "kept" / "table.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept" / "table.dat.saving"));
}

// A user who made the table private (chmod 600), or shares it with a group,
// finds it so after every save, through a symbolic link too; as root (who
// may set them) the owner and group stay as well.
TEST(TableFileSave, SaveKeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 4322 : ::getegid();
    struct Case {
        mode_t mode;
        bool throughLink;
    } cases[] = {{0600, false}, {0640, false}, {0444, false}, {0604, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.throughLink ? " through a link" : ""));
        TempDir dir;
        LinkTable table;
        table.applyColumnLayout();
        const auto file = c.throughLink ? dir / "target.dat" : dir / "data.txt";
        if (c.throughLink) std::filesystem::create_symlink("target.dat", dir / "data.txt");
        ASSERT_TRUE(table.save(dir / "data.txt"));
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        table.appendPartnerRow();
        ASSERT_TRUE(table.save(dir / "data.txt"));
        struct stat saved {};
        ASSERT_EQ(::stat(file.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_mode & 07777, c.mode);
        EXPECT_EQ(saved.st_uid, owner);
        EXPECT_EQ(saved.st_gid, group);
        EXPECT_EQ(std::filesystem::is_symlink(dir / "data.txt"), c.throughLink);
        LinkTable loaded;
        EXPECT_TRUE(loaded.load(dir / "data.txt"));
        EXPECT_EQ(loaded.rowCount(), 2);
    }
}

TEST(TableFileSave, SaveThatHitsTheFileSizeLimitLeavesThePreviousFile) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    ASSERT_TRUE(table.save(dir / "data.txt"));
    const std::string before = readFile(dir / "data.txt");
    for (int r = 1; r <= 200; ++r) {
        table.appendPartnerRow();
        table.setCellText(r, 3, std::string(100, 'n'));
    }
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit limit{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(table.save(dir / "data.txt") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save must report failure";
    EXPECT_EQ(readFile(dir / "data.txt"), before);
}

TEST(TableFileSave, SaveThatWaitsForAnotherWritesTheNewerTable) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    table.appendPartnerRow();
    std::promise<void> firstHeld, releaseFirst, secondStarted;
    std::shared_future<void> released = releaseFirst.get_future().share();
    std::atomic<int> saves{0};
    table.setBeforeWriteHookForTests([&] {
        if (saves++ == 0) {
            firstHeld.set_value();
            released.wait();
        }
    });

    std::thread first([&] { EXPECT_TRUE(table.save(dir / "data.txt")); });
    firstHeld.get_future().wait(); // the first save holds the table without the edit
    std::thread second([&] {
        table.editCellText(1, 3, "edit");
        secondStarted.set_value();
        EXPECT_TRUE(table.save(dir / "data.txt"));
    });
    secondStarted.get_future().wait();
    // Time for the second save to get as far as it can before the first writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    releaseFirst.set_value();
    first.join();
    second.join();

    LinkTable saved;
    ASSERT_TRUE(saved.load(dir / "data.txt"));
    EXPECT_EQ(saved.cellText(1, 3), "edit");
}

TEST(TableFileSave, ConcurrentSavesAndEditsAlwaysLeaveALoadableFile) {
    TempDir dir;
    LinkTable table;
    table.applyColumnLayout();
    for (int r = 1; r <= 50; ++r)
        table.appendPartnerRow();
    std::atomic<bool> stop{false};
    std::atomic<int> failedLoads{0}, failedSaves{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < 3; ++s)
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i)
                if (!table.save(dir / "data.txt")) ++failedSaves;
        });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i)
            table.setCellText(1 + i % 50, 1 + i % 11, std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            table.appendRow("x");
            table.deleteRow(table.rowCount() - 1);
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            LinkTable probe;
            if (std::filesystem::exists(dir / "data.txt") && !probe.load(dir / "data.txt"))
                ++failedLoads;
        }
    });
    for (int s = 0; s < 3; ++s)
        threads[s].join();
    stop = true;
    for (std::size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(failedLoads, 0);
    LinkTable last;
    EXPECT_TRUE(last.load(dir / "data.txt"));
}

} // namespace
