/*
 * Sends one mail over SMTP or SMTPS through libcurl and reports a delivered flag or a one-line
 * reason naming the server. sendMail builds the server label, runs send under a catch-all and,
 * last of all, hides any reason that contains the password. send checks the account and turns each
 * envelope address into a bare address with envelopeAddress, refusing the whole mail on the first
 * bad one. It then reads the extra authorities and configures one easy handle. libcurl pulls the
 * message through readMessage from an Upload cursor during curl_easy_perform, and failureText
 * turns a failed result into words.
 */
#include "net/smtp.h"

#include "net/fetch.h"
#include "net/tls_trust.h"
#include "text/ascii.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lm::net {

namespace {

// Deleters for unique_ptr, so that every early return frees the easy handle and the recipient
// list.
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The message as libcurl reads it for the DATA command.
struct Upload {
    // The part of the message not yet handed to libcurl. It views the caller's message, which
    // stays alive until perform returns.
    std::string_view left;
};

// Copies as much as fits and advances the cursor; a return of 0 once nothing is left ends the
// upload. A 100-byte message read with 64-byte buffers gives 64, then 36, then 0.
std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload.left.size());
    std::memcpy(buffer, upload.left.data(), n);
    upload.left.remove_prefix(n);
    return n;
}

// 15000 ms gives "15 s"; 2500 ms is not whole seconds, so it gives "2500 ms".
std::string seconds(std::chrono::milliseconds limit) {
    const auto whole = limit.count() / 1000;
    return whole * 1000 == limit.count() ? std::to_string(whole) + " s"
                                         : std::to_string(limit.count()) + " ms";
}

// Why the send failed, in words a user can act on; libcurl's own message
// after them, which names hosts and codes but no credentials.
std::string failureText(CURLcode result, const char* detail, const SmtpAccount& account,
                        const SendLimits& limits, long response) {
    // libcurl's detailed message when it wrote one, else its general words for the code.
    const std::string curlText = *detail != '\0' ? detail : curl_easy_strerror(result);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "the host name " + account.host + " does not resolve";
    case CURLE_COULDNT_CONNECT:
        return "cannot connect (" + curlText + ")";
    case CURLE_OPERATION_TIMEDOUT:
        return "no answer in time (limits: connect " + seconds(limits.connectTimeout) +
               ", whole mail " + seconds(limits.totalTimeout) + "; " + curlText + ")";
    case CURLE_USE_SSL_FAILED:
        return "the server offers no STARTTLS, and the password is sent only over TLS";
    case CURLE_LOGIN_DENIED:
        return "the server refused the user name or password";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "the server's certificate is not trusted (" + curlText + ")";
    default:
        if (detail::isTlsFailure(result)) return "TLS failed (" + curlText + ")";
        // A reply code of 400 or more, such as 550 for a refused recipient, is named before
        // libcurl's text.
        if (response >= 400)
            return "the server answered " + std::to_string(response) + " (" + curlText + ")";
        return curlText;
    }
}

SendOutcome send(const SmtpAccount& account, const MailEnvelope& envelope, std::string_view message,
                 const SendLimits& limits, const std::string& server) {
    const auto failed = [&](const std::string& why) {
        return SendOutcome{false, "mail via " + server + " not sent: " + why};
    };
    // A port is valid only from 1 to 65535; 0 or a negative port is refused before any connection.
    if (account.host.empty() || account.port <= 0 || account.port > 65535)
        return failed("no mail server");
    const std::string from = envelopeAddress(envelope.from);
    if (from.empty()) return failed("no usable sender address");
    std::unique_ptr<curl_slist, ListCleanup> recipients;
    for (const std::string& written : envelope.to) {
        const std::string to = envelopeAddress(written);
        // A single unusable recipient refuses the whole mail before any network use, so no one
        // gets a partial send.
        if (to.empty()) return failed("the recipient address \"" + written + "\" is not usable");
        // On failure the append returns null and the old list stays owned by recipients, which
        // frees it.
        curl_slist* longer = curl_slist_append(recipients.get(), to.c_str());
        if (longer == nullptr) return failed("out of memory");
        // longer is the same list with the new node appended; releasing first stops reset from
        // freeing the list it is about to hold.
        static_cast<void>(recipients.release()); // now held by `longer`
        recipients.reset(longer);
    }
    // An empty recipient list cannot be sent.
    if (!recipients) return failed("no recipient address");
    detail::ExtraAuthorities authorities;
    if (std::string problem; !detail::readExtraAuthorities(account.caFile, authorities, problem))
        return failed(problem);

    initFetchLibrary();
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return failed("libcurl could not start");
    CURL* h = easy.get();
    char detail[CURL_ERROR_SIZE] = {};
    Upload upload{message};
    // The URL is the same label the reasons use, so what is reported is what was connected to.
    const std::string url = server;
    // MAIL FROM takes the bare address inside angle brackets.
    const std::string mailFrom = "<" + from + ">";
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_PROTOCOLS_STR, account.tls ? "smtps" : "smtp");
    set(CURLOPT_URL, url.c_str());
    // Straight to the mail server, whatever the environment names.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    // STARTTLS when offered; demanded when a password is to go.
    set(CURLOPT_USE_SSL, account.tls || !account.user.empty() ? static_cast<long>(CURLUSESSL_ALL)
                                                              : static_cast<long>(CURLUSESSL_TRY));
    // Verified TLS with the extra authorities read above.
    ok = ok && detail::setVerifiedTls(h, authorities);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_MAIL_FROM, mailFrom.c_str());
    set(CURLOPT_MAIL_RCPT, recipients.get());
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &readMessage);
    set(CURLOPT_READDATA, &upload);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // Credentials are set only with a user name, and that same condition makes TLS compulsory
    // above, so the password never goes unencrypted.
    if (!account.user.empty()) {
        set(CURLOPT_USERNAME, account.user.c_str());
        set(CURLOPT_PASSWORD, account.password.c_str());
    }
    if (!ok) return failed("libcurl refused an option");
    const CURLcode result = curl_easy_perform(h);
    // Only CURLE_OK counts as delivered; any other result, even after the DATA command, is a
    // failure.
    if (result == CURLE_OK) return {true, ""};
    long response = 0;
    // The last SMTP reply code, or 0 when none arrived; failureText uses it only for codes of 400
    // or more.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response);
    return failed(failureText(result, detail, account, limits, response));
}

} // namespace

// An address containing any control character (below 0x20, or DEL) gives empty, which callers
// refuse; a CR or LF would otherwise end an SMTP command early.
std::string envelopeAddress(std::string_view written) {
    if (std::any_of(written.begin(), written.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return {};
    if (const auto open = written.rfind('<'); open != std::string_view::npos) {
        const auto close = written.find('>', open);
        if (close != std::string_view::npos) written = written.substr(open + 1, close - open - 1);
    }
    written = text::ascii::trimmed(written);
    return std::string(written);
}

SendOutcome sendMail(const SmtpAccount& account, const MailEnvelope& envelope,
                     std::string_view message, const SendLimits& limits) {
    const std::string server = std::string(account.tls ? "smtps://" : "smtp://") + account.host +
                               ":" + std::to_string(account.port);
    SendOutcome outcome;
    // Any exception, such as a failed allocation, becomes a not-sent outcome, so sendMail never
    // throws.
    try {
        outcome = send(account, envelope, message, limits, server);
    } catch (...) {
        outcome = {false, "mail via " + server + " not sent: out of memory"};
    }
    // libcurl names no credentials in its messages; should a server's
    // answer ever echo the password, the reason says less rather than that.
    if (!account.password.empty() && outcome.reason.find(account.password) != std::string::npos)
        outcome.reason =
            "mail via " + server + " not sent (the details are withheld: they held the password)";
    return outcome;
}

} // namespace lm::net
