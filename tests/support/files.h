// Whole files for tests: what is on disk, and writing a file as given.
#pragma once

#include "table/file_io.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace lm::testsupport {

// The file's bytes, or "<missing>" so that a comparison shows what failed.
inline std::string readFile(const std::filesystem::path& p) {
    return lm::table::readWholeFile(p).value_or("<missing>");
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file only its owner may read and write, as monitor.ini must be.
inline void writePrivateFile(const std::filesystem::path& p, std::string_view bytes) {
    writeFile(p, bytes);
    std::filesystem::permissions(p, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::owner_write);
}

} // namespace lm::testsupport
