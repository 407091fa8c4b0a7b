/*
 * Builds the set of file paths the program uses from one data folder, and picks the default data
 * folder. The pick works as follows: when the running executable's directory is the same folder as
 * the install bin directory, the data lives under the user's data home; otherwise it lives in
 * data/ under the current directory. executableDirectory asks the operating system where the
 * executable is, not argv[0]. enterExecutableDirectory makes that directory current, which the
 * non-installed case of defaultDataFolder depends on.
 */
#include "app/paths.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace lm::app {

Paths Paths::under(const std::filesystem::path& base) {
    return in(base / "data");
}

Paths Paths::in(const std::filesystem::path& dataDir) {
    Paths p;
    p.dataDir = dataDir;
    p.tableFile = p.dataDir / "data.txt";
    p.backupFile = p.dataDir / "data_bak.txt";
    p.backupsDir = p.dataDir / "backups";
    p.delayFile = p.dataDir / "mirtal.txt";
    p.enginesFile = p.dataDir / "engines.txt";
    return p;
}

std::filesystem::path executableDirectory() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A zero return is a failure, and a return equal to the buffer size means the path was cut
    // short; both give an empty path instead of a wrong folder.
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#else
    // On Linux, /proc/self/exe is a link to the running executable; where it cannot be read, ec is
    // set and the result is empty.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

namespace {

// The base folder for user data files: $XDG_DATA_HOME, or ~/.local/share.
std::filesystem::path userDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the desktop's other
    // programs do.
    if (xdg && std::filesystem::path(xdg).is_absolute()) return xdg;
    std::filesystem::path home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
#ifndef _WIN32
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        home = pw->pw_dir;
#endif
    // Without any home folder the result stays empty, so the caller can tell that no user data
    // folder exists.
    return home.empty() ? home : home / ".local" / "share";
}

} // namespace

DataFolder defaultDataFolder(const std::filesystem::path& installedBinDir) {
    std::error_code ec;
    const auto exeDir = executableDirectory();
    // equivalent() compares the folders themselves, whatever symbolic links
    // lead to the install prefix.
    const bool installed = !exeDir.empty() && !installedBinDir.empty() &&
                           std::filesystem::equivalent(exeDir, installedBinDir, ec) && !ec;
    // If the current directory cannot be read, current_path(ec) gives an empty path, so the data
    // folder becomes the relative "data".
    if (!installed) return {Paths::under(std::filesystem::current_path(ec)).dataDir, true};
    const auto base = userDataHome();
    // An empty base stays empty rather than turning into a relative "linkmonitor/data".
    return {base.empty() ? base : base / "linkmonitor" / "data", false};
}

bool enterExecutableDirectory() {
    const auto dir = executableDirectory();
    if (dir.empty()) return false;
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing.
    std::filesystem::current_path(dir, ec);
    return !ec;
}

} // namespace lm::app
