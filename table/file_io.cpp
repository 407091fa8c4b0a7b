#include "table/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lm::table {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    auto tmp = path;
    tmp += ".saving";
    return tmp;
}

#ifdef _WIN32

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::error_code* error) {
    const auto tmp = temporaryPathFor(path);
    const auto fail = [&](std::error_code why) {
        if (error) *error = why;
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    };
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

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::error_code* error) {
    const auto tmp = temporaryPathFor(path);
    // The reason is taken before the clean-up can overwrite errno.
    const auto fail = [&](int why, bool created) {
        if (error) *error = std::error_code(why, std::generic_category());
        if (created) ::unlink(tmp.c_str());
        return false;
    };
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno, false);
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

#endif

} // namespace lm::table
