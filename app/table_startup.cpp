#include "app/table_startup.h"

#include "table/file_io.h"
#include "text/ascii.h"
#include "text/codec.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

namespace lm::app {
namespace {

// The local time now in a strftime format.
std::string now(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

std::string timestamp() {
    return now("%Y%m%d-%H%M%S");
}

bool digitsAt(const std::string& name, std::size_t from, std::size_t count) {
    return name.size() >= from + count &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from),
                       name.begin() + static_cast<std::ptrdiff_t>(from + count),
                       text::ascii::isDigit);
}

// YYYY-MM-DD at name[from].
bool dateAt(const std::string& name, std::size_t from) {
    return digitsAt(name, from, 4) && name[from + 4] == '-' && digitsAt(name, from + 5, 2) &&
           name[from + 7] == '-' && digitsAt(name, from + 8, 2);
}

bool isDatedBackupName(const std::string& name) {
    // data_YYYY-MM-DD.txt
    return name.size() == 19 && name.starts_with("data_") && name.ends_with(".txt") &&
           dateAt(name, 5);
}

// The copy of the last table that loaded, kept at a start whose table file
// did not load: data_lastgood_YYYY-MM-DD_HHMMSS[-n].txt.
constexpr std::string_view LastGoodPrefix = "data_lastgood_";

bool isLastGoodName(const std::string& name) {
    const std::size_t p = LastGoodPrefix.size();
    if (!name.starts_with(LastGoodPrefix) || !name.ends_with(".txt") || name.size() < p + 21 ||
        !dateAt(name, p) || name[p + 10] != '_' || !digitsAt(name, p + 11, 6))
        return false;
    const std::string rest = name.substr(p + 17, name.size() - 4 - (p + 17));
    return rest.empty() ||
           (rest[0] == '-' && digitsAt(rest, 1, rest.size() - 1) && rest.size() > 1);
}

// When a copy in backups/ was made, as its name says, in an order that sorts
// as text: "YYYY-MM-DD" for a day's first copy, which comes before every
// later copy of the same day, "YYYY-MM-DD_HHMMSS[-n]" for a last good table.
// Empty for a file of the user's own.
std::string madeWhen(const std::string& name) {
    if (isDatedBackupName(name)) return name.substr(5, 10);
    if (isLastGoodName(name))
        return name.substr(LastGoodPrefix.size(), name.size() - 4 - LastGoodPrefix.size());
    return {};
}

// The copies the program made in backups/, oldest first.
std::vector<std::string> backupNames(const Paths& paths) {
    std::vector<std::pair<std::string, std::string>> found; // when, name
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(paths.backupsDir, ec)) {
        std::string name = entry.path().filename().string();
        if (std::string when = madeWhen(name); !when.empty())
            found.emplace_back(std::move(when), std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

// Keeps `bytes` as today's dated backup, unless today already has one: the
// first copy of a day stays, so that a bad table later that day cannot
// replace it. Then only the latest KeptDailyBackups days stay, and of the
// last good tables kept by bad starts the newest, and the others only as
// long as those days reach back to theirs.
void keepDatedBackup(const Paths& paths, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(paths.backupsDir, ec);
    const auto today = paths.backupsDir / ("data_" + now("%Y-%m-%d") + ".txt");
    // A copy that cannot be written leaves data_bak.txt as the backup.
    if (!std::filesystem::exists(today, ec))
        static_cast<void>(table::writeCopyAtomically(today, bytes, paths.tableFile));
    std::vector<std::string> days, lastGood;
    for (std::string& name : backupNames(paths))
        (isDatedBackupName(name) ? days : lastGood).push_back(std::move(name));
    const auto keptDays = static_cast<std::size_t>(KeptDailyBackups);
    const std::size_t dropped = days.size() > keptDays ? days.size() - keptDays : 0;
    for (std::size_t i = 0; i < dropped; ++i)
        std::filesystem::remove(paths.backupsDir / days[i], ec);
    // Fewer days than that: every copy is still within them.
    if (days.size() < keptDays || lastGood.empty()) return;
    const std::string firstDay = madeWhen(days[dropped]);
    for (std::size_t i = 0; i + 1 < lastGood.size(); ++i)
        if (madeWhen(lastGood[i]).substr(0, 10) < firstDay)
            std::filesystem::remove(paths.backupsDir / lastGood[i], ec);
}

// Keeps `bytes`, the last table that loaded, in backups/ under a name of its
// own, at a start whose table file does not load: data_bak.txt is replaced
// at the next start that loads a table (the empty one the user may start
// with), and a day keeps only its first dated copy. Nothing new when the
// newest such copy holds the same table.
void keepLastGoodTable(const Paths& paths, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(paths.backupsDir, ec);
    const std::vector<std::string> names = backupNames(paths);
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        if (isLastGoodName(*name)) {
            if (table::readWholeFile(paths.backupsDir / *name) == bytes) return;
            break;
        }
    const std::string stem = std::string(LastGoodPrefix) + now("%Y-%m-%d_%H%M%S");
    for (int n = 0; n < 1000; ++n) {
        const auto candidate =
            paths.backupsDir / (stem + (n ? "-" + std::to_string(n) : std::string()) + ".txt");
        if (std::filesystem::exists(candidate, ec)) continue;
        // A copy that cannot be written leaves the table in data_bak.txt.
        static_cast<void>(table::writeCopyAtomically(candidate, bytes, paths.tableFile));
        return;
    }
}

// The copies a table can be restored from, each table once: data_bak.txt,
// then the copies in backups/ newest first; only those that load, with their
// rows. `newest` gets the bytes of the first.
std::vector<BackupCopy> restorableCopies(const Paths& paths, std::string& newest) {
    std::vector<std::filesystem::path> files{paths.backupFile};
    const std::vector<std::string> names = backupNames(paths);
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        files.push_back(paths.backupsDir / *name);
    std::vector<BackupCopy> copies;
    std::vector<std::string> seen;
    for (const auto& file : files) {
        auto bytes = table::readWholeFile(file);
        if (!bytes || std::find(seen.begin(), seen.end(), *bytes) != seen.end()) continue;
        table::LinkTable probe;
        if (!probe.loadBytes(*bytes)) continue;
        copies.push_back({file, std::filesystem::relative(file, paths.dataDir).generic_string(),
                          probe.rowCount() - 1});
        seen.push_back(std::move(*bytes));
    }
    if (!seen.empty()) newest = std::move(seen.front());
    return copies;
}

// Copies an unreadable table file to data_unreadable_<date-time>[-n].txt,
// unless an earlier start already kept the same bytes.
std::filesystem::path keepUnreadableTable(const Paths& paths, const std::string& bytes) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(paths.dataDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("data_unreadable_", 0) == 0 && table::readWholeFile(entry.path()) == bytes)
            return entry.path();
    }
    const std::string stem = "data_unreadable_" + timestamp();
    for (int n = 0; n < 1000; ++n) {
        const auto candidate =
            paths.dataDir / (stem + (n ? "-" + std::to_string(n) : std::string()) + ".txt");
        if (std::filesystem::exists(candidate, ec)) continue;
        return table::writeCopyAtomically(candidate, bytes, paths.tableFile)
                   ? candidate
                   : std::filesystem::path();
    }
    return {};
}

// What the notes of an unreadable table say of the backups, naming only
// those that exist: the backup when it loads; otherwise whether it is there
// at all, and the folder of dated copies when it holds one.
struct BackupWords {
    std::string note;   // for standard error, after "; "
    std::string notice; // for the window (UTF-8)
};

BackupWords backupWords(const Paths& paths, bool backupExists, bool backupLoads) {
    const std::string backup = paths.backupFile.string();
    if (backupLoads)
        return {" " + backup + " holds the last table that loaded and was left as it was",
                "上一次成功读取的表格保存在 " + backup + "，未被改动。"};
    bool datedCopies = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(paths.backupsDir, ec))
        datedCopies = datedCopies || isDatedBackupName(entry.path().filename().string());
    BackupWords words;
    if (backupExists) {
        words.note = " the backup " + backup + " does not load either";
        words.notice = "备份 " + backup + " 也无法读取。";
    }
    if (datedCopies) {
        words.note += std::string(backupExists ? ";" : "") + " earlier tables are kept in " +
                      paths.backupsDir.string();
        words.notice += "较早的表格保存在 " + paths.backupsDir.string() + "。";
    } else if (!backupExists) {
        words.note = " there is no backup of an earlier table";
        words.notice = "没有较早表格的备份。";
    }
    return words;
}

} // namespace

TableStartup loadTableAtStart(const Paths& paths, FolderAccess access, table::LinkTable& table) {
    const bool owner = access == FolderAccess::Owner;
    std::error_code ec;
    // Without data/ every change the user makes would be silently lost.
    std::filesystem::create_directories(paths.dataDir, ec);
    // A save interrupted by a crash may have left its temporary file; a
    // reader leaves it to the owner, whose save may be under way.
    if (owner)
        std::filesystem::remove(table::temporaryPathFor(table::writtenPathFor(paths.tableFile)),
                                ec);

    const table::FileRead tableFile = table::readDataFile(paths.tableFile, table::TableFileLimit);

    TableStartup report;
    const auto* tableBytes =
        tableFile.result == table::FileRead::Result::Read ? &tableFile.bytes : nullptr;
    if (tableBytes && table.loadBytes(*tableBytes)) {
        // The backup holds the last table that loaded, as the previous run
        // left it; a failed copy leaves the previous backup whole.
        if (owner) {
            static_cast<void>(
                table::writeCopyAtomically(paths.backupFile, *tableBytes, paths.tableFile));
            keepDatedBackup(paths, *tableBytes);
        }
    } else if (tableFile.result != table::FileRead::Result::Missing) {
        report.tableUnreadable = true;
        std::string lastGood;
        report.restorable = restorableCopies(paths, lastGood);
        report.backupRestorable = !report.restorable.empty();
        if (owner && report.backupRestorable) {
            keepLastGoodTable(paths, lastGood);
            keepDatedBackup(paths, lastGood);
        }
        // Bytes that do not load are kept; something that is not a file has
        // none to keep, and no save can replace it unnoticed.
        const auto kept =
            owner && tableBytes ? keepUnreadableTable(paths, *tableBytes) : std::filesystem::path();
        const std::string name = kept.filename().string();
        const std::string why = tableBytes ? "" : " (" + tableFile.problem + ")";
        std::error_code existsError;
        const BackupWords backup = backupWords(
            paths, std::filesystem::exists(paths.backupFile, existsError),
            report.backupRestorable && report.restorable.front().file == paths.backupFile);
        report.tableNote =
            kept.empty()
                ? "the table file " + paths.tableFile.string() + " cannot be read" + why +
                      (owner && tableBytes ? ", and no copy of it could be made;" : ";") +
                      backup.note
                : "the table file " + paths.tableFile.string() +
                      " cannot be read; it was kept as " + kept.string() + ";" + backup.note;
        report.status = kept.empty()
                            ? text::gbk(owner && tableBytes ? "表格文件无法读取，也无法另存"
                                                            : "表格文件无法读取")
                            : text::gbk("表格文件无法读取，已另存为 ") + name;
        report.tableNotice = "表格文件无法读取：\n" + paths.tableFile.string() + "\n" +
                             (tableBytes ? "" : tableFile.problem + "\n") +
                             (kept.empty() ? (owner && tableBytes ? "也无法另存一份。\n" : "")
                                           : "它已原样另存为：\n" + kept.string() + "\n") +
                             backup.notice;
    }
    table.applyColumnLayout();
    if (report.status.empty()) report.status = text::gbk("软件启动完成！");
    return report;
}

bool restoreBackup(const Paths& paths, table::LinkTable& table, const std::filesystem::path& copy) {
    const auto backup = table::readWholeFile(copy);
    if (!backup || !table.loadBytes(*backup)) return false;
    table.applyColumnLayout();
    return table.save(paths.tableFile);
}

} // namespace lm::app
