// Where the program's files live: `data/` beside the executable, a folder in
// the user's data folder for an installed program, or a folder named with
// --data.
#pragma once

#include <filesystem>

namespace lm::app {

struct Paths {
    std::filesystem::path dataDir;
    std::filesystem::path tableFile;   // data/data.txt
    std::filesystem::path backupFile;  // data/data_bak.txt
    std::filesystem::path backupsDir;  // data/backups: data_<YYYY-MM-DD>.txt, one a day
    std::filesystem::path delayFile;   // data/mirtal.txt
    std::filesystem::path enginesFile; // data/engines.txt

    static Paths under(const std::filesystem::path& base); // base/data
    static Paths in(const std::filesystem::path& dataDir);
};

// The data folder used when no --data folder is named.
struct DataFolder {
    std::filesystem::path path;
    bool besideExecutable = true;
};

// A program running from `installedBinDir` (the folder it was installed to)
// keeps its files in $XDG_DATA_HOME/linkmonitor/data, or
// ~/.local/share/linkmonitor/data when XDG_DATA_HOME is unset, empty or not
// absolute; a folder there is created at start-up, as data/ is. Anywhere else
// (a build folder, a copied folder) the files stay in data/ under the current
// directory, which main() has made the executable's. `path` is empty when an
// installed program finds no home folder.
DataFolder defaultDataFolder(const std::filesystem::path& installedBinDir);

// The folder the program's executable is installed to (its bin folder under
// the install prefix), compiled into the program.
std::filesystem::path installedBinDir();

// The directory of the running executable, as the operating system reports
// it (not argv[0]); empty when it cannot be found.
std::filesystem::path executableDirectory();

// Makes the executable's directory the current directory, so that the
// program's files are found whatever directory it was started from.
bool enterExecutableDirectory();

} // namespace lm::app
