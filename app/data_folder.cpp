/*
 * Keeps one program at a time in the data folder through an exclusive lock on a lock file, and
 * checks that the folder exists and can be written. openDataFolder creates the folder, then takes
 * the lock when a DataFolderLock is passed, then creates and removes a probe file. Its
 * DataFolderCheck carries either inUse or a problem in two texts. The lock object owns a handle or
 * descriptor that release closes, which also ends the lock; moves hand it over and leave the
 * source empty.
 */
#include "app/data_folder.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lm::app {
namespace {

constexpr const char* LockFileName = "linkmonitor.lock";
constexpr const char* ProbeFileName = ".linkmonitor-write-test";

std::string reason(const std::error_code& error) {
    return error.message();
}

} // namespace

DataFolderLock::~DataFolderLock() {
    release();
}

// The default member initializers leave this object empty before the assignment, so the release
// inside operator= closes nothing.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept {
    *this = std::move(other);
}

#ifdef _WIN32

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void DataFolderLock::release() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

DataFolderLock::Result DataFolderLock::take(const std::filesystem::path& dataDir) {
    // A lock this object already holds is released first, so taking again never keeps two files
    // open.
    release();
    const HANDLE file =
        CreateFileW((dataDir / LockFileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Result::Unavailable;
    OVERLAPPED whole{};
    // Locks only the first byte and does not wait; any failure, not just a lock held elsewhere, is
    // reported as InUse.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(file);
        return Result::InUse;
    }
    handle_ = file;
    return Result::Held;
}

#else

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void DataFolderLock::release() {
    if (fd_ >= 0) ::close(fd_); // closing the file releases the lock
    fd_ = -1;
}

DataFolderLock::Result DataFolderLock::take(const std::filesystem::path& dataDir) {
    release();
    const auto file = dataDir / LockFileName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // In a folder that cannot be written an existing lock file still works.
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result::Unavailable;
    // flock is retried when a signal interrupts it; EWOULDBLOCK means another process holds the
    // lock, and any other error makes the result Unavailable.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::InUse : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Held;
}

#endif

DataFolderCheck openDataFolder(const std::filesystem::path& dataDir, DataFolderLock* lock) {
    DataFolderCheck check;
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (error) {
        check.problem =
            "the data folder " + dataDir.string() + " cannot be created: " + reason(error);
        check.windowProblem = "数据文件夹无法创建，所做的修改都无法保存：\n" + dataDir.string() +
                              "\n" + reason(error);
        return check;
    }
    // An Unavailable lock does not end the check: the write probe below still runs and can report
    // the reason.
    if (lock != nullptr && lock->take(dataDir) == DataFolderLock::Result::InUse) {
        check.inUse = true;
        return check;
    }
    // Every save creates a file in the folder and renames it: try the first step.
    const auto probe = dataDir / ProbeFileName;
#ifdef _WIN32
    // FILE_FLAG_DELETE_ON_CLOSE removes the probe when its handle closes, as the unlink does on
    // other systems.
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    else
        CloseHandle(file);
#else
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
    } else {
        ::close(fd);
        ::unlink(probe.c_str());
    }
#endif
    // A folder that was created and locked but cannot be written still returns inUse false, so
    // callers go on with only the problem texts as a warning.
    if (error) {
        check.problem = "the data folder " + dataDir.string() +
                        " cannot be written, so no change will be saved: " + reason(error);
        check.windowProblem = "数据文件夹无法写入，所做的修改都无法保存：\n" + dataDir.string() +
                              "\n" + reason(error);
    }
    return check;
}

std::string folderInUseNotice(const std::filesystem::path& dataDir) {
    return "另一个程序正在使用数据文件夹：" + dataDir.string();
}

} // namespace lm::app
