#include "app/paths.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lm::app {

Paths Paths::under(const std::filesystem::path& base) {
    Paths p;
    p.dataDir = base / "data";
    p.tableFile = p.dataDir / "data.txt";
    p.backupFile = p.dataDir / "data_bak.txt";
    p.delayFile = p.dataDir / "mirtal.txt";
    p.enginesFile = p.dataDir / "engines.txt";
    return p;
}

std::filesystem::path executableDirectory() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#else
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

bool enterExecutableDirectory() {
    const auto dir = executableDirectory();
    if (dir.empty()) return false;
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    return !ec;
}

} // namespace lm::app
