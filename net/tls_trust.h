// The certificate authorities a send trusts: the system's, and optionally
// the ones of an extra PEM file (a company's own mail or web server). Used
// by the SMTP send and the webhook POST inside net/ only.
#pragma once

#include <curl/curl.h>

#include <string>

namespace lm::net::detail {

// The certificates of an extra authority file, read before the send so that
// a missing or empty file is said as such rather than as a refused server.
struct ExtraAuthorities {
    std::string pem; // empty: the system's authorities alone
};

// Reads `caFile` (empty: none). False with `problem` set ("the ca_file
// /etc/x.pem cannot be read: No such file or directory") when it is not a
// readable regular file of a sane size or holds no PEM certificate.
[[nodiscard]] bool readExtraAuthorities(const std::string& caFile, ExtraAuthorities& authorities,
                                        std::string& problem);

// Sets verified TLS on `easy` (peer and host name always checked), with the
// extra authorities added to the system's. `authorities` must outlive the
// transfer. False when libcurl refuses an option.
[[nodiscard]] bool setVerifiedTls(CURL* easy, const ExtraAuthorities& authorities);

// Whether a transfer's result is a certificate the client did not trust or
// a TLS handshake that failed.
bool isTlsFailure(CURLcode result);

} // namespace lm::net::detail
