// The window as a process ended by a signal: the desktop session ending
// (SIGHUP), a service stopped (SIGTERM), Ctrl+C in its terminal (SIGINT).
#include "support/installed_program.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace lm::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the window offscreen on `program`'s folder, waits until `ready`
// holds, sends `signal` and says how the process ended; one that does not
// end within a minute is killed.
std::string endBySignal(const InstalledProgram& program, int signal,
                        const std::function<bool(pid_t)>& ready) {
    const fs::path errors = program.dir / "errors.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string exe = program.exe.string(), platform = "QT_QPA_PLATFORM=offscreen";
    std::vector<char*> env{platform.data()};
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.push_back(*e);
    env.push_back(nullptr);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return "not started";

    for (auto until = std::chrono::steady_clock::now() + 20s;
         !ready(pid) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms);
    kill(pid, signal);
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         waitpid(pid, &status, WNOHANG) == 0;) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "killed by " + std::to_string(WTERMSIG(status));
}

// The process has the data folder's lock file open: it holds the folder.
bool holdsFolder(pid_t pid) {
    std::error_code e;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e))
        if (fs::read_symlink(fd.path(), e).filename() == "linkmonitor.lock") return true;
    return false;
}

TEST(WindowSignals, EndTheWindowWithTheSignalsCodeAndKeepTheTable) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        InstalledProgram program;
        lm::table::LinkTable table;
        table.appendPartnerRow();
        table.setCellText(0, lm::table::col::SiteName, "\xc0\xb6\xba\xa3"); // 蓝海 in GBK
        ASSERT_TRUE(table.save(program.data / "data.txt"));
        const auto before = lm::table::readWholeFile(program.data / "data.txt");

        EXPECT_EQ(endBySignal(program, signal, holdsFolder),
                  "exit " + std::to_string(128 + signal));
        EXPECT_EQ(lm::table::readWholeFile(program.data / "data.txt"), before);
    }
}

// The box that says another program holds the folder ends with the signal
// too, instead of waiting for an OK nobody will press.
TEST(WindowSignals, EndTheFolderInUseBox) {
    InstalledProgram program;
    const int holder = open((program.data / "linkmonitor.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const fs::path errors = program.dir / "errors.txt";
    const auto saidInUse = [&](pid_t) {
        return lm::table::readWholeFile(errors).value_or("").find("linkmonitor: ") !=
               std::string::npos;
    };
    EXPECT_EQ(endBySignal(program, SIGTERM, saidInUse), "exit 143");
    close(holder);
}

} // namespace
