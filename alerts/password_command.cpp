/*
 * Runs the password command under /bin/sh with posix_spawn and reads its standard output through a
 * pipe, bounded in bytes and in time. One deadline covers both the reading loop and the wait for
 * the process. If either phase reaches the deadline, the whole process group is killed and reaped.
 * The helpers turn the limit into message text, size each poll's timeout, and wipe buffers that
 * held the password.
 */
#include "alerts/password_command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lm::alerts {

namespace {

using Clock = std::chrono::steady_clock;

// A password is a line; more than this is not one.
constexpr std::size_t MaxOutputBytes = 4096;

// Whole seconds when exact, else milliseconds: 15000 ms gives "15 s" and 1500 ms gives "1500 ms".
std::string secondsText(std::chrono::milliseconds limit) {
    const auto whole = limit.count() / 1000;
    return whole * 1000 == limit.count() ? std::to_string(whole) + " s"
                                         : std::to_string(limit.count()) + " ms";
}

// Caps each poll at one second so the deadline is checked at least that often; a passed deadline
// gives 0, a poll that does not block.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Overwrites a buffer that held a password before it is freed.
void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

} // namespace

PasswordCommandResult runPasswordCommand(const std::string& command,
                                         std::chrono::milliseconds limit) {
    PasswordCommandResult result;
    if (command.empty()) {
        result.reason = "no password command";
        return result;
    }
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of any child; the child gets the write end only through
    // the dup2 onto descriptor 1, which drops that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.reason =
            std::string("the password command could not start: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A session of its own: no terminal to prompt on, and one process group
    // to end at the time limit, whatever the shell started.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The child starts with no signals blocked and SIGPIPE at its default, so a mask or an ignored
    // SIGPIPE in this process does not carry across exec.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    std::string shell = "/bin/sh", dashC = "-c", text = command;
    // argv needs mutable char pointers, so the strings are copied into locals that outlive
    // posix_spawn.
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        result.reason =
            std::string("the password command could not start: ") + std::strerror(spawned);
        return result;
    }

    const auto deadline = Clock::now() + limit;
    std::string output;
    output.reserve(MaxOutputBytes); // one buffer: no stray copies of the password
    bool timedOut = false;
    // Ends on end-of-file, a read or poll error, or the deadline; a poll timeout or EINTR only
    // loops back to check the deadline.
    for (;;) {
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        pollfd wait{out[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Read to the end, so that the command never writes into a closed
        // pipe; keep no more than the cap.
        const std::size_t kept =
            std::min(static_cast<std::size_t>(n), MaxOutputBytes - output.size());
        output.append(buffer, kept);
        // Zeroes the stack buffer after each chunk so that no piece of the password is left in it.
        std::fill(buffer, buffer + sizeof buffer, '\0');
    }
    ::close(out[0]);

    int status = 0;
    bool exited = false;
    // After a timeout while reading this wait is skipped; otherwise the child is checked with
    // WNOHANG every 5 ms until the same deadline.
    while (!timedOut) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        ::usleep(5'000);
    }
    // Any child not reaped, whether by timeout or by a waitpid failure, is killed with its process
    // group (setsid made pid the group id, hence -pid) and then waited for.
    if (!exited) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // Checked in order: a timeout comes before the exit status, and a non-zero exit comes before
    // any output. A full buffer without a newline is refused, but shorter output without one is
    // taken whole.
    const auto lineEnd = output.find('\n');
    if (timedOut) {
        result.reason = "the password command did not finish within " + secondsText(limit);
    } else if (!exited) {
        result.reason = "the password command could not be waited for";
    } else if (WIFSIGNALED(status)) {
        result.reason =
            "the password command failed (signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (WEXITSTATUS(status) != 0) {
        result.reason =
            "the password command failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    } else if (lineEnd == std::string::npos && output.size() >= MaxOutputBytes) {
        result.reason = "the password command printed no line of at most " +
                        std::to_string(MaxOutputBytes) + " bytes";
    } else {
        // With npos the whole output is taken, and a CRLF end loses its CR: "pw\r\n" gives "pw".
        result.password = output.substr(0, lineEnd);
        if (!result.password.empty() && result.password.back() == '\r') result.password.pop_back();
        result.ok = !result.password.empty();
        if (!result.ok) result.reason = "the password command printed no password";
    }
    // Wipes the local copy on every path, leaving the password only in result.
    wipe(output);
    return result;
}

} // namespace lm::alerts
