// Posting a JSON body to a web address (the webhook), over http or verified
// https, within the send limits. It follows the environment's proxy settings
// as the page fetch does: a webhook is a web address like any partner page.
#pragma once

#include "net/sending.h"

#include <string>
#include <string_view>

namespace lm::net {

// POSTs `json` with "Content-Type: application/json" to `address` (http or
// https; a user name and password in it go as basic authentication to that
// address alone). A 2xx answer is delivered; anything else, a redirect
// too (it is not followed), is a reason naming the status. `caFile` is an
// extra authority file (PEM) besides the system's. Reasons name the address
// by scheme, host and port only: a webhook's path often holds its secret.
// Throws nothing.
[[nodiscard]] SendOutcome postJson(std::string_view address, std::string_view json,
                                   const std::string& caFile = {},
                                   const SendLimits& limits = SendLimits{});

} // namespace lm::net
