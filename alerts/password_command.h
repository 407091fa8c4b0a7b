// Running smtp_password_command, the command whose first line of output is
// the mail password (as mail programs take one from a password store), so
// that no password is ever kept in monitor.ini. POSIX only.
#pragma once

#include <chrono>
#include <string>

namespace lm::alerts {

struct PasswordCommandResult {
    bool ok = false;
    std::string password; // the first line of output, without its line end
    // Why there is no password (UTF-8, English, one line): "the password
    // command failed (exit 1)". Never holds anything the command printed.
    std::string reason;
};

// Runs `command` through /bin/sh -c in a session of its own (no terminal
// to ask on), standard input /dev/null, standard error discarded; reads at
// most a few KB of its output and waits at most `limit`, after which it is
// killed with its whole process group. Only a command that exits with 0 and
// prints a non-empty first line gives a password.
PasswordCommandResult
runPasswordCommand(const std::string& command,
                   std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace lm::alerts
