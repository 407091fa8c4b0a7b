#include "table/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lm::table {

namespace {

std::string fileKind(const std::filesystem::file_status& status) {
    switch (status.type()) {
    case std::filesystem::file_type::directory:
        return "it is a directory, not a file";
    case std::filesystem::file_type::fifo:
        return "it is a named pipe (FIFO), not a file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return "it is a device, not a file";
    case std::filesystem::file_type::socket:
        return "it is a socket, not a file";
    default:
        return "it is not a regular file";
    }
}

std::string tooLarge(std::size_t limit) {
    return "it is larger than " + std::to_string(limit) + " bytes";
}

FileRead unreadable(std::string problem) {
    return {FileRead::Result::Unreadable, {}, std::move(problem)};
}

} // namespace

#ifdef _WIN32

FileRead readDataFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec) return unreadable(ec.message());
    if (status.type() != std::filesystem::file_type::regular) return unreadable(fileKind(status));
    std::ifstream in(path, std::ios::binary);
    if (!in) return unreadable("it cannot be opened");
    FileRead read{FileRead::Result::Read, {}, {}};
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        read.bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (read.bytes.size() > limit) return unreadable(tooLarge(limit));
    }
    if (in.bad()) return unreadable("it cannot be read");
    return read;
}

#else

FileRead readDataFile(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT) return {};
        return unreadable(std::error_code(why, std::generic_category()).message());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return unreadable(std::error_code(errno, std::generic_category()).message());
    if (!S_ISREG(info.st_mode)) {
        std::error_code ec;
        return unreadable(fileKind(std::filesystem::status(path, ec)));
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit)
        return unreadable(tooLarge(limit));
    FileRead read{FileRead::Result::Read, {}, {}};
    try {
        read.bytes.reserve(static_cast<std::size_t>(info.st_size));
        // The file may grow while it is read: never past the limit.
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return unreadable(std::error_code(errno, std::generic_category()).message());
            if (n == 0) break;
            read.bytes.append(buffer, static_cast<std::size_t>(n));
            if (read.bytes.size() > limit) return unreadable(tooLarge(limit));
        }
    } catch (const std::bad_alloc&) {
        return unreadable("there is not enough memory to read it");
    }
    return read;
}

#endif

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    FileRead read = readDataFile(path, TableFileLimit);
    if (read.result != FileRead::Result::Read) return std::nullopt;
    return std::move(read.bytes);
}

std::filesystem::path writtenPathFor(const std::filesystem::path& path) {
    std::filesystem::path written = path;
    // A bounded walk: a loop of links ends at its last step, and the write
    // then fails as the system says.
    for (int step = 0; step < 40; ++step) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(written, ec))) break;
        const auto target = std::filesystem::read_symlink(written, ec);
        if (ec) break;
        written = target.is_absolute() ? target : written.parent_path() / target;
    }
    return written;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    auto tmp = path;
    tmp += ".saving";
    return tmp;
}

#ifdef _WIN32

bool writeFileAtomically(const std::filesystem::path& link, std::string_view bytes,
                         std::error_code* error) {
    const auto path = writtenPathFor(link);
    const auto tmp = temporaryPathFor(path);
    const auto fail = [&](std::error_code why) {
        if (error) *error = why;
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    };
    std::error_code kind;
    const auto existing = std::filesystem::status(path, kind);
    if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing))
        return fail(std::make_error_code(std::errc::operation_not_permitted));
    FILE* f = _wfopen(tmp.c_str(), L"wb");
    if (!f) return fail(std::error_code(errno, std::generic_category()));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
              std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
    const std::error_code writeError(ok ? 0 : errno, std::generic_category());
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return fail(writeError ? writeError : std::error_code(errno, std::generic_category()));
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec); // replaces the target
    if (ec) return fail(ec);
    return true;
}

bool writeCopyAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path&, std::error_code* error) {
    return writeFileAtomically(path, bytes, error);
}

#else

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC; // no progress and no reason given
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable.
void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the new file at `fd` the owner, group and permissions of `like`
// where the system allows it; what cannot be kept is never more open than
// `like`: a group that cannot be set gets no access.
void takeOwnerAndMode(int fd, const struct stat& like) {
    mode_t mode = like.st_mode & 0777;
    if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        struct stat made {};
        if (::fstat(fd, &made) != 0 || made.st_gid != like.st_gid)
            mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    // The file was made 0600; a failure here leaves it so, closed to others.
    static_cast<void>(::fchmod(fd, mode));
}

bool writeLike(const std::filesystem::path& link, std::string_view bytes,
               const std::filesystem::path* original, std::error_code* error) {
    const auto path = writtenPathFor(link);
    const auto tmp = temporaryPathFor(path);
    // The reason is taken before the clean-up can overwrite errno.
    const auto fail = [&](int why, bool created) {
        if (error) *error = std::error_code(why, std::generic_category());
        if (created) ::unlink(tmp.c_str());
        return false;
    };
    // Only a file is replaced: a directory, FIFO or device where the file
    // should be (a link may lead to /dev/...) stays as it is.
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0;
    if (replaces && !S_ISREG(existing.st_mode))
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : EPERM, false);
    // Whose owner and permissions the new file takes: those of the file it
    // replaces, for a copy narrowed to those of its original.
    struct stat like = existing, source{};
    bool keepMode = replaces;
    if (original && ::stat(original->c_str(), &source) == 0 && S_ISREG(source.st_mode)) {
        if (!replaces) like = source;
        like.st_mode = (replaces ? existing.st_mode : 0777) & source.st_mode;
        like.st_uid = source.st_uid;
        like.st_gid = source.st_gid;
        keepMode = true;
    }
    // A stale temporary would keep its own permissions through O_TRUNC.
    ::unlink(tmp.c_str());
    const int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, keepMode ? 0600 : 0644);
    if (fd < 0) return fail(errno, false);
    if (keepMode) takeOwnerAndMode(fd, like);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int why = errno;
        ::close(fd);
        return fail(why, true);
    }
    if (::close(fd) != 0) return fail(errno, true);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, true);
    syncDirectory(path.parent_path());
    return true;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& link, std::string_view bytes,
                         std::error_code* error) {
    return writeLike(link, bytes, nullptr, error);
}

bool writeCopyAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& original, std::error_code* error) {
    return writeLike(path, bytes, &original, error);
}

#endif

} // namespace lm::table
