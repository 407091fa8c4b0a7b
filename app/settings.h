// Start-up: the data folder, the backup, the delay setting, the engine hosts
// and the loaded link table.
#pragma once

#include "app/data_folder.h"
#include "app/paths.h"
#include "checks/engine_hosts.h"
#include "table/link_table.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lm::app {

// A copy of the table that a start whose table file did not load can
// restore from.
struct BackupCopy {
    std::filesystem::path file;
    std::string name; // as the user finds it in the data folder: "backups/data_2024-05-01.txt"
    int rows = 0;     // partner rows, the heading row aside
};

struct StartupReport {
    std::string status; // GBK text for the status line
    // An unreadable table file, where it was kept and what the backup holds
    // (UTF-8): a line for the command line and a text for the window; both
    // empty when the table loaded or there was none.
    std::string tableNote, tableNotice;
    // The table file did not load and a backup holds a table that does:
    // the user may restore it (Settings::restoreBackup).
    bool backupRestorable = false;
    // Those backups, each table once: data_bak.txt first, then the copies in
    // data/backups newest first.
    std::vector<BackupCopy> restorable;
    // A table file was there and did not load (damaged, or not a file).
    bool tableUnreadable = false;
    // What the settings files could not give (a delay file that cannot be
    // read, engines.txt lines that name no usable host), a line each for
    // standard error (UTF-8); the status line names them too.
    std::vector<std::string> settingsNotes;
};

// How many dated backups data/backups keeps: the latest, one a day.
inline constexpr int KeptDailyBackups = 14;

// How a program uses the data folder: the window and --update-all own it and
// change it; --print only reads.
enum class FolderAccess { Owner, Reader };

class Settings {
  public:
    explicit Settings(Paths paths);

    // Opens the data folder before start(): creates it when missing; an
    // owner takes the folder's lock, held as long as these settings live,
    // and tries whether saves can write there. A program that finds the
    // folder in use must change nothing and end.
    DataFolderCheck openFolder(FolderAccess access);

    // The start-up sequence: creates data/ when missing, reads the delay and
    // the engine hosts, loads the table, backs up the table file when it
    // loaded, and lays out the columns. A table file that exists but cannot
    // be read is copied aside under a name no later start or save reuses, so
    // that the empty table's next save cannot make it disappear, and the
    // backup keeps the last table that loaded. Every backup is also kept as
    // data/backups/data_<date>.txt, the first of each day, the last
    // KeptDailyBackups days; a start whose table file does not load keeps
    // the last table that loaded (data_bak.txt, or else the newest copy in
    // backups/ that loads) there as data_lastgood_<date>_<time>.txt, which
    // no rotation removes while it is the newest such copy, so that no later
    // start can overwrite the only good copy. A reader writes nothing.
    StartupReport start(table::LinkTable& table);
    // Loads `copy` (one of StartupReport::restorable) as the table and saves
    // it as the table file; the unreadable file stays where start() kept it.
    // False when the copy did not load (the table is left as it was) or the
    // save failed.
    [[nodiscard]] bool restoreBackup(table::LinkTable& table, const std::filesystem::path& copy);

    const Paths& paths() const { return paths_; }

    // The delay file's text as read at start-up (GBK), for the delay selector.
    const std::string& delayText() const { return delayText_; }
    // Rewrites the delay file with exactly `text`; the delay follows even
    // when the file cannot be written.
    [[nodiscard]] bool setDelay(std::string_view text);
    // Milliseconds; read by workers at every pause.
    std::int32_t delay() const { return delay_.load(); }

    const checks::EngineHosts& engineHosts() const { return engineHosts_; }

  private:
    Paths paths_;
    FolderAccess access_ = FolderAccess::Owner;
    DataFolderLock lock_;
    std::string delayText_;
    std::atomic<std::int32_t> delay_{0};
    checks::EngineHosts engineHosts_;
};

// What engines.txt names: the hosts, and the lines that name none the
// program can ask.
struct EnginesFile {
    checks::EngineHosts hosts;
    struct Line {
        int number; // from 1
        std::string text;
    };
    std::vector<Line> unusable;
};

// Reads `name=host[:port]` lines for baidu, google, soso and yahoo. The host
// may be written with `http://` before it and a `/` after it, and as an IPv6
// address in brackets (`[::1]:8080`); `#` starts a comment, also after the
// host; blank lines are skipped. Every other line is unusable, and so is one
// whose address a browser would not follow (a port above 65535, an IPv6
// address the URL standard refuses, a label such as `xn--zz`): a later
// usable line for the same engine still counts.
EnginesFile parseEngineHosts(std::string_view fileText);

// The delay file's text as the delay selector shows it: up to the first NUL
// or Ctrl+Z.
std::string delayTextOf(std::string_view fileText);

} // namespace lm::app
