// A real mail server for tests: Debian's python3-aiosmtpd, started by the
// test on 127.0.0.1 with a free port (tests/support/smtp_test_server.py),
// plain, with STARTTLS or with TLS from the first byte, optionally asking
// for a user name and password. It writes down each mail it takes, read back
// here as Python's mail parser decoded it; ended with the object.
#pragma once

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lm::testsupport {

// A key and a certificate for 127.0.0.1 (by name and address) signed by the
// key itself, made with the openssl command into `dir` as cert.pem and
// key.pem; false when openssl failed.
bool makeSelfSignedCertificate(const std::filesystem::path& dir);

class SmtpTestServer {
  public:
    enum class Mode { Plain, StartTls, Smtps };

    // Starts the server and waits for its port; throws std::runtime_error
    // when it does not come up. `certificateDir` holds what
    // makeSelfSignedCertificate made (for StartTls and Smtps); a `user`
    // makes the server offer AUTH, over TLS only.
    SmtpTestServer(Mode mode, const std::filesystem::path& certificateDir,
                   const std::string& user = {}, const std::string& password = {});
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Each mail taken, in order: "mail_from: …", "rcpt_to: …" lines,
    // "login: <user or nothing>", "tls: yes|no", "subject: <decoded>", then
    // "--" and the decoded body with LF line ends.
    std::vector<std::string> mails() const;
    // Every byte received over connections not (yet) in TLS.
    std::string bytesInClear() const;

  private:
    void stop();

    TempDir output_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace lm::testsupport
