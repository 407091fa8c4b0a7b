// What the program's own messages (the alert mail and the webhook) share on
// their way out: the time limits of a send and what a send came to.
#pragma once

#include <chrono>
#include <string>

namespace lm::net {

// Bounds that keep a mail or web server from holding a run or the window:
// the connection (for a mail server: until it has greeted) and the whole
// send. Tests hand shorter ones.
struct SendLimits {
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds totalTimeout{60'000};
};

// What one send came to.
struct SendOutcome {
    bool delivered = false;
    // Why it was not delivered: one line, English, UTF-8, naming the server
    // by scheme, host and port only ("mail via smtp://mail.example:25 not
    // sent: ..."). Never holds a password, the user name's password command
    // output, or the path or credentials of a webhook address.
    std::string reason;
};

} // namespace lm::net
