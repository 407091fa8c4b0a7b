// Sending one mail over SMTP (libcurl): smtp:// with STARTTLS when the
// server offers it, smtps:// with TLS from the first byte. A password only
// ever crosses inside TLS, certificates are always verified, and the send
// never outlasts its time limits. No proxy: mail goes straight to its server.
#pragma once

#include "net/sending.h"

#include <string>
#include <string_view>
#include <vector>

namespace lm::net {

struct SmtpAccount {
    bool tls = false; // smtps://: TLS from the first byte
    std::string host; // a name, an IPv4 address, or an IPv6 address in brackets
    int port = 25;
    // When set, the send logs in, and only over TLS: a server that offers
    // no STARTTLS gets no password and the mail is not sent.
    std::string user, password;
    std::string caFile; // an extra authority file (PEM), besides the system's
};

// Who the mail is from and to on the envelope: plain addresses
// ("monitor@example.com"); one written "Name <address>" gives its address.
struct MailEnvelope {
    std::string from;
    std::vector<std::string> to;
};

// Sends `message` (a whole RFC 5322 message, CRLF line ends) to every
// recipient, or to none: a recipient the server refuses ends the send before
// the message goes. Throws nothing.
[[nodiscard]] SendOutcome sendMail(const SmtpAccount& account, const MailEnvelope& envelope,
                                   std::string_view message,
                                   const SendLimits& limits = SendLimits{});

// The address of `written` as the envelope carries it: the part inside
// "<" and ">" when there is one, trimmed; empty when it holds a control
// character (a line break would end the SMTP command).
std::string envelopeAddress(std::string_view written);

} // namespace lm::net
