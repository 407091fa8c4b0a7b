/*
 * Runs a Python SMTP server script as a child process and reads back what it wrote. The
 * constructor builds the script's arguments from the mode, the certificate files and the optional
 * login, spawns the script with posix_spawn, and reads its port from the first line of its
 * standard output. stop(), called by the destructor or on a failed start, terminates and reaps the
 * child. mails() and bytesInClear() read the files the script leaves in the temporary output
 * directory. makeSelfSignedCertificate shells out to openssl to create the key and certificate
 * files the TLS modes need.
 */
#include "tests/support/smtp_test_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly, and the child gets this process's environment.
extern char** environ;

namespace lm::testsupport {

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool makeSelfSignedCertificate(const std::filesystem::path& dir) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    // Zero means the shell ran openssl and openssl exited with status 0; all of its output is
    // discarded.
    return std::system(command.c_str()) == 0;
}

SmtpTestServer::SmtpTestServer(Mode mode, const std::filesystem::path& certificateDir,
                               const std::string& user, const std::string& password) {
    std::vector<std::string> args{LM_PYTHON3, LM_SMTP_TEST_SERVER_SCRIPT, "--output",
                                  output_.path().string()};
    switch (mode) {
    case Mode::Plain:
        args.insert(args.end(), {"--mode", "plain"});
        break;
    case Mode::StartTls:
        args.insert(args.end(), {"--mode", "starttls"});
        break;
    case Mode::Smtps:
        args.insert(args.end(), {"--mode", "smtps"});
        break;
    }
    if (mode != Mode::Plain)
        args.insert(args.end(), {"--cert", (certificateDir / "cert.pem").string(), "--key",
                                 (certificateDir / "key.pem").string()});
    if (!user.empty()) args.insert(args.end(), {"--user", user, "--password", password});
    // argv points into the strings held in args, which must stay alive and unchanged until
    // posix_spawn has used them.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except where dup2 makes the write end the
    // child's standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("smtp test server: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("smtp test server: cannot start " + args[0]);
    }
    // Python and aiosmtpd take a moment to load; the port is the first line.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads in 100 ms polls until a newline arrives, the pipe reaches end of file, or 30 seconds
    // pass.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{out[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // atoi reads the leading digits of the first line; an empty or non-numeric line gives 0.
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    if (port_ == 0) {
        // The constructor throws here, so the destructor will not run; stop() ends the started
        // process first.
        stop();
        throw std::runtime_error("smtp test server did not start (python3-aiosmtpd missing?)");
    }
}

SmtpTestServer::~SmtpTestServer() {
    stop();
}

void SmtpTestServer::stop() {
    // pid_ is -1 before a successful spawn and after stopping, so repeated calls do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is always reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::vector<std::string> SmtpTestServer::mails() const {
    std::vector<std::string> mails;
    // Mails are files numbered from 1, and counting stops at the first missing number.
    for (int n = 1;; ++n) {
        const auto file = output_ / ("mail-" + std::to_string(n) + ".txt");
        if (!std::filesystem::exists(file)) break;
        mails.push_back(fileText(file));
    }
    return mails;
}

std::string SmtpTestServer::bytesInClear() const {
    return fileText(output_ / "wire.log");
}

} // namespace lm::testsupport
