// The real program as a process: a copy of it in a folder of its own with
// data/ beside it, and a way to run it and collect what it prints.
#pragma once

#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace lm::testsupport {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
};

// Runs `command` in the shell; `out` is its standard output.
inline ProcessResult runProcess(const std::string& command) {
    ProcessResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct InstalledProgram {
    TempDir dir;
    std::filesystem::path exe = dir / "linkmonitor";
    std::filesystem::path data = dir / "data";
    InstalledProgram() {
        std::filesystem::copy_file(LM_PROGRAM_PATH, exe);
        std::filesystem::create_directories(data);
    }
};

} // namespace lm::testsupport
