// Whole-file reading and crash-safe whole-file writing of the data folder's
// files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lm::table {

// The most a table file may hold; far above any real table, far below what
// would exhaust memory.
constexpr std::size_t TableFileLimit = std::size_t{256} << 20;
// The most a settings file (delay, engine hosts) may hold.
constexpr std::size_t SettingsFileLimit = std::size_t{1} << 20;

// What reading a file of the data folder found.
struct FileRead {
    enum class Result {
        Read,      // `bytes` holds the whole file
        Missing,   // there is no such file
        Unreadable // something is there that cannot be read; `problem` says why
    };
    Result result = Result::Missing;
    std::string bytes;
    std::string problem; // UTF-8, e.g. "it is a directory, not a file"
};

// Opens `path` without waiting (a FIFO with no writer does not hang), checks
// with fstat that it is a regular file of at most `limit` bytes, and reads
// it with that limit: a directory, a FIFO or a device where a file should be
// is unreadable with a reason, never a crash or a hang. Symbolic links are
// followed.
FileRead readDataFile(const std::filesystem::path& path, std::size_t limit);

// The file's whole content (readDataFile with the table file's limit), or
// nothing when it is missing or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On any failure `path` keeps its previous content,
// the result is false and `error` (when given) says why, in the system's
// words. The temporary name is fixed per target, so an interrupted write
// leaves at most one stale temporary that the next write replaces. When
// `path` is a symbolic link the file it leads to is written (the temporary
// beside it), and the link stays. Something there that is not a regular
// file (a directory, a FIFO, a device) is never replaced.
//
// The new file keeps the permissions, owner and group of the file it
// replaces (a table the user made private stays private); owner and group
// only as far as the system lets this process set them, and a group that
// cannot be kept reads nothing.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       std::error_code* error = nullptr);

// writeFileAtomically for a copy of `original` (a backup of the table file):
// the copy is never more readable than `original` is now. It takes the
// permissions of the file it replaces, narrowed to those of `original`, and
// `original`'s owner and group. Without `original` it is writeFileAtomically.
[[nodiscard]] bool writeCopyAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       const std::filesystem::path& original,
                                       std::error_code* error = nullptr);

// The file a write to `path` replaces: `path`, or where its chain of
// symbolic links ends (that file may not exist yet).
std::filesystem::path writtenPathFor(const std::filesystem::path& path);

std::filesystem::path temporaryPathFor(const std::filesystem::path& path);

} // namespace lm::table
