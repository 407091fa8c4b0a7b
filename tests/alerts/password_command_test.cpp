// The mail password's command: only a command that ends well gives a
// password, and what it printed never reaches a reason.
#include "alerts/password_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using lm::alerts::runPasswordCommand;
using namespace std::chrono_literals;

namespace {

TEST(PasswordCommand, GivesTheFirstLineOfACommandThatEndsWell) {
    struct Case {
        std::string command;
        std::string password; // empty: none
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {"printf 'pw-1\\nsecond line\\n'", "pw-1", ""},
             {"printf 'pw 2'", "pw 2", ""},
             {"printf 'pw-3\\r\\n'", "pw-3", ""},
             // Standard input is /dev/null and standard error goes nowhere.
             {"read line; echo \"got:$line\"; echo noise >&2", "got:", ""},
             // Everything it prints is read, so a long tail never blocks it.
             {"echo pw-4; head -c 200000 /dev/zero", "pw-4", ""},
             {"echo s3cret-out; exit 1", "", "the password command failed (exit 1)"},
             {"echo s3cret-out; kill -9 $$", "", "the password command failed (signal 9)"},
             {"true", "", "the password command printed no password"},
             {"printf '\\n'", "", "the password command printed no password"},
             {"head -c 5000 /dev/zero | tr '\\0' s", "",
              "the password command printed no line of at most 4096 bytes"},
             {"", "", "no password command"},
         }) {
        const auto result = runPasswordCommand(c.command);
        EXPECT_EQ(result.ok, !c.password.empty()) << c.command;
        EXPECT_EQ(result.password, c.password) << c.command;
        EXPECT_EQ(result.reason, c.reason) << c.command;
    }
}

// A command that does not end in time is killed with whatever it started,
// and the reason says so; the wait is the limit and little more.
TEST(PasswordCommand, CommandThatHangsIsEndedAtTheLimit) {
    for (const char* command : {"echo s3cret-out; sleep 30", "sleep 30 & wait", "yes s3cret"}) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = runPasswordCommand(command, 300ms);
        // A second of margin over the 300 ms limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1300ms) << command;
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.password, "");
        EXPECT_EQ(result.reason, "the password command did not finish within 300 ms");
    }
}

} // namespace
