#include "app/settings.h"

#include "table/file_io.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

namespace lm::app {
namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool isHostAndPort(std::string_view host) {
    if (host.empty()) return false;
    const auto colon = host.find(':');
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        const bool hostChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '.' || c == '-';
        const bool portChar = i > colon && c >= '0' && c <= '9';
        if (!(i < colon ? hostChar : (i == colon || portChar))) return false;
    }
    return colon != 0 && colon != host.size() - 1;
}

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

bool isDatedBackupName(const std::string& name) {
    // data_YYYY-MM-DD.txt
    if (name.size() != 19 || name.rfind("data_", 0) != 0 || name.substr(15) != ".txt") return false;
    for (std::size_t i = 5; i < 15; ++i)
        if ((i == 9 || i == 12) ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

// Keeps `bytes` as today's dated backup, unless today already has one: the
// first copy of a day stays, so that a bad table later that day cannot
// replace it. Then only the latest KeptDailyBackups days stay.
void keepDatedBackup(const Paths& paths, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(paths.backupsDir, ec);
    const auto today = paths.backupsDir / ("data_" + now("%Y-%m-%d") + ".txt");
    // A copy that cannot be written leaves data_bak.txt as the backup.
    if (!std::filesystem::exists(today, ec))
        static_cast<void>(table::writeFileAtomically(today, bytes));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(paths.backupsDir, ec))
        if (isDatedBackupName(entry.path().filename().string()))
            kept.push_back(entry.path().filename().string());
    std::sort(kept.begin(), kept.end()); // the dates sort as the names do
    for (std::size_t i = 0; i + KeptDailyBackups < kept.size(); ++i)
        std::filesystem::remove(paths.backupsDir / kept[i], ec);
}

// Whether `bytes` read as a table file.
bool loadsAsTable(const std::string& bytes) {
    table::LinkTable probe;
    return probe.loadBytes(bytes);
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
        return table::writeFileAtomically(candidate, bytes) ? candidate : std::filesystem::path();
    }
    return {};
}

} // namespace

Settings::Settings(Paths paths) : paths_(std::move(paths)) {}

DataFolderCheck Settings::openFolder(FolderAccess access) {
    access_ = access;
    return openDataFolder(paths_.dataDir, access == FolderAccess::Owner ? &lock_ : nullptr);
}

StartupReport Settings::start(table::LinkTable& table) {
    const bool owner = access_ == FolderAccess::Owner;
    std::error_code ec;
    // Without data/ every change the user makes would be silently lost.
    std::filesystem::create_directories(paths_.dataDir, ec);
    // A save interrupted by a crash may have left its temporary file; a
    // reader leaves it to the owner, whose save may be under way.
    if (owner) std::filesystem::remove(table::temporaryPathFor(paths_.tableFile), ec);

    const auto tableBytes = table::readWholeFile(paths_.tableFile);

    const std::string delayFile = table::readWholeFile(paths_.delayFile).value_or("");
    delayText_ = delayFile.substr(0, delayFile.find_first_of(std::string_view("\0\x1A", 2)));
    delay_ = text::textToInteger(delayText_);

    if (const auto engines = table::readWholeFile(paths_.enginesFile))
        engineHosts_ = parseEngineHosts(*engines);

    StartupReport report;
    if (tableBytes && table.loadBytes(*tableBytes)) {
        // The backup holds the last table that loaded, as the previous run
        // left it; a failed copy leaves the previous backup whole.
        if (owner) {
            static_cast<void>(table::writeFileAtomically(paths_.backupFile, *tableBytes));
            keepDatedBackup(paths_, *tableBytes);
        }
    } else if (tableBytes) {
        const auto backupBytes = table::readWholeFile(paths_.backupFile);
        report.backupRestorable = backupBytes && loadsAsTable(*backupBytes);
        if (owner && report.backupRestorable) keepDatedBackup(paths_, *backupBytes);
        const auto kept =
            owner ? keepUnreadableTable(paths_, *tableBytes) : std::filesystem::path();
        const std::string name = kept.filename().string();
        const std::string backup = " " + paths_.backupFile.string() +
                                   " holds the last table that loaded and was left as it was";
        report.tableNote =
            kept.empty() ? "the table file " + paths_.tableFile.string() + " cannot be read" +
                               (owner ? ", and no copy of it could be made;" : ";") + backup
                         : "the table file " + paths_.tableFile.string() +
                               " cannot be read; it was kept as " + kept.string() + ";" + backup;
        report.status = kept.empty() ? text::gbk("表格文件无法读取，也无法另存")
                                     : text::gbk("表格文件无法读取，已另存为 ") + name;
        report.tableNotice =
            "表格文件无法读取：\n" + paths_.tableFile.string() + "\n" +
            (kept.empty() ? "也无法另存一份。\n" : "它已原样另存为：\n" + kept.string() + "\n") +
            "上一次成功读取的表格保存在 " + paths_.backupFile.string() + "，未被改动。";
    }
    table.applyColumnLayout();
    if (report.status.empty()) report.status = text::gbk("软件启动完成！");
    return report;
}

bool Settings::restoreBackup(table::LinkTable& table) {
    const auto backup = table::readWholeFile(paths_.backupFile);
    if (!backup || !table.loadBytes(*backup)) return false;
    table.applyColumnLayout();
    return table.save(paths_.tableFile);
}

bool Settings::setDelay(std::string_view text) {
    const bool written = table::writeFileAtomically(paths_.delayFile, text);
    delay_ = text::textToInteger(text);
    return written;
}

checks::EngineHosts parseEngineHosts(std::string_view fileText) {
    checks::EngineHosts hosts;
    while (!fileText.empty()) {
        const auto end = fileText.find('\n');
        std::string_view line = trim(fileText.substr(0, end));
        fileText = end == std::string_view::npos ? std::string_view() : fileText.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, eq)), host = trim(line.substr(eq + 1));
        if (!isHostAndPort(host)) continue;
        if (name == "baidu")
            hosts.baidu = host;
        else if (name == "google")
            hosts.google = host;
        else if (name == "soso")
            hosts.soso = host;
        else if (name == "yahoo")
            hosts.yahoo = host;
    }
    return hosts;
}

} // namespace lm::app
