// The table's start-up: the table file loaded, its backup data_bak.txt and
// the dated copies in data/backups, an unreadable table file kept aside, and
// a backup restored at the user's word. A unit of its own because it is what
// keeps a good copy of the user's table through any bad start; the settings
// files are read beside it (app/settings.h).
#pragma once

#include "app/data_folder.h"
#include "app/paths.h"
#include "table/link_table.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lm::app {

// A copy of the table that a start whose table file did not load can
// restore from.
struct BackupCopy {
    std::filesystem::path file;
    std::string name; // as the user finds it in the data folder: "backups/data_2024-05-01.txt"
    int rows = 0;     // partner rows, the heading row aside
};

// What the table's start-up found.
struct TableStartup {
    // GBK text for the status line: "软件启动完成！", or what became of a
    // table file that did not load.
    std::string status;
    // An unreadable table file, where it was kept and what the backup holds
    // (UTF-8): a line for the command line and a text for the window; both
    // empty when the table loaded or there was none.
    std::string tableNote, tableNotice;
    // The table file did not load and a backup holds a table that does:
    // the user may restore it (restoreBackup).
    bool backupRestorable = false;
    // Those backups, each table once: data_bak.txt first, then the copies in
    // data/backups newest first.
    std::vector<BackupCopy> restorable;
    // A table file was there and did not load (damaged, or not a file).
    bool tableUnreadable = false;
};

// How many dated backups data/backups keeps: the latest, one a day.
inline constexpr int KeptDailyBackups = 14;

// Creates data/ when missing, loads the table, backs up the table file when
// it loaded, and lays out the columns. A table file that exists but cannot
// be read is copied aside under a name no later start or save reuses, so
// that the empty table's next save cannot make it disappear, and the backup
// keeps the last table that loaded. Every backup is also kept as
// data/backups/data_<date>.txt, the first of each day, the last
// KeptDailyBackups days; a start whose table file does not load keeps the
// last table that loaded (data_bak.txt, or else the newest copy in backups/
// that loads) there as data_lastgood_<date>_<time>.txt, which no rotation
// removes while it is the newest such copy, so that no later start can
// overwrite the only good copy. A reader writes nothing.
TableStartup loadTableAtStart(const Paths& paths, FolderAccess access, table::LinkTable& table);

// Loads `copy` (one of TableStartup::restorable) as the table and saves it
// as the table file; the unreadable file stays where the start-up kept it.
// False when the copy did not load (the table is left as it was) or the
// save failed.
[[nodiscard]] bool restoreBackup(const Paths& paths, table::LinkTable& table,
                                 const std::filesystem::path& copy);

} // namespace lm::app
