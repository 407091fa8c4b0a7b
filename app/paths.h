// Where the program's files live: `data/` beside the executable.
#pragma once

#include <filesystem>

namespace lm::app {

struct Paths {
    std::filesystem::path dataDir;
    std::filesystem::path tableFile;   // data/data.txt
    std::filesystem::path backupFile;  // data/data_bak.txt
    std::filesystem::path delayFile;   // data/mirtal.txt
    std::filesystem::path enginesFile; // data/engines.txt

    static Paths under(const std::filesystem::path& base);
};

// The directory of the running executable, as the operating system reports
// it (not argv[0]); empty when it cannot be found.
std::filesystem::path executableDirectory();

// Makes the executable's directory the current directory, so that the
// program's files are found whatever directory it was started from.
bool enterExecutableDirectory();

} // namespace lm::app
