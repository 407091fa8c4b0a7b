// The data folder as a place to keep the table: created when missing, owned
// by one program at a time, and writable (or the user is told why not).
#pragma once

#include <filesystem>
#include <string>

namespace lm::app {

// How a program uses the data folder: the window and --update-all own it and
// change it; --print only reads.
enum class FolderAccess { Owner, Reader };

// An exclusive advisory lock on data/linkmonitor.lock, held until this
// object goes or the process ends (the system releases it also after a
// crash). The lock file is never inherited by programs this one starts, such
// as the browser opened at shutdown.
class DataFolderLock {
  public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    enum class Result {
        Held,       // this program owns the folder
        InUse,      // another program holds the lock
        Unavailable // no lock file could be opened (a folder that cannot be written)
    };
    Result take(const std::filesystem::path& dataDir);

  private:
    void release();
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// What opening the data folder found.
struct DataFolderCheck {
    bool inUse = false; // another program owns the folder: change nothing
    // The folder cannot be created or written, and why: a line for the
    // command line and a text for the window (UTF-8); both empty when fine.
    std::string problem, windowProblem;
};

// Creates `dataDir` when missing, takes `lock` on it when given, and tries
// whether a save can create its temporary file there.
DataFolderCheck openDataFolder(const std::filesystem::path& dataDir, DataFolderLock* lock);

// The notice for a folder another program owns (UTF-8).
std::string folderInUseNotice(const std::filesystem::path& dataDir);

} // namespace lm::app
