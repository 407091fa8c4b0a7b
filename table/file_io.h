// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lm::table {

// The file's whole content, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On any failure `path` keeps its previous content,
// the result is false and `error` (when given) says why, in the system's
// words. The temporary name is fixed per target, so an interrupted write
// leaves at most one stale temporary that the next write replaces.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       std::error_code* error = nullptr);

std::filesystem::path temporaryPathFor(const std::filesystem::path& path);

} // namespace lm::table
