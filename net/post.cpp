#include "net/post.h"

#include "net/fetch.h"
#include "net/proxy.h"
#include "net/tls_trust.h"

#include <curl/curl.h>

#include <memory>

#include <strings.h>

namespace lm::net {

namespace {

// Deleters for unique_ptr, so that every early return below frees the easy handle, the parsed URL
// and the header list.
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Gives an empty string when libcurl has no such part or cannot give it. The copy is taken before
// curl_free because libcurl allocates the text.
std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// The answer's body tells nothing the status does not: read and dropped.
std::size_t dropAnswer(char*, std::size_t size, std::size_t count, void*) {
    // Returning size * count tells libcurl every byte was taken; a smaller count would abort the
    // transfer with a write error.
    return size * count;
}

// Whole seconds when exact, else milliseconds: 15000 gives "15 s", while 1500 gives whole 1, 1000
// != 1500, so "1500 ms".
std::string seconds(std::chrono::milliseconds limit) {
    const auto whole = limit.count() / 1000;
    return whole * 1000 == limit.count() ? std::to_string(whole) + " s"
                                         : std::to_string(limit.count()) + " ms";
}

SendOutcome post(std::string_view address, std::string_view json, const std::string& caFile,
                 const SendLimits& limits) {
    const std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url) return {false, "webhook not sent: out of memory"};
    // The copy gives curl_url_set a NUL-terminated string. An embedded NUL would cut the address
    // short in c_str, so such an address is never parsed and its scheme stays empty.
    const std::string written(address);
    std::string scheme;
    if (written.find('\0') == std::string::npos &&
        curl_url_set(url.get(), CURLUPART_URL, written.c_str(), 0) == CURLUE_OK)
        scheme = partOf(url.get(), CURLUPART_SCHEME);
    // An empty scheme (a failed parse) matches neither comparison, so unparsable addresses and
    // other schemes get the same reason; the comparison ignores case.
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0)
        return {false, "webhook not sent: the address is not an http:// or https:// address"};
    const std::string host = partOf(url.get(), CURLUPART_HOST);
    const std::string origin =
        scheme + "://" + host + ":" + partOf(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const auto failed = [&](const std::string& why) {
        return SendOutcome{false, "webhook " + origin + " not delivered: " + why};
    };
    // The extra authority file is read before any libcurl set-up, so a bad file fails without
    // touching the network.
    detail::ExtraAuthorities authorities;
    if (std::string problem; !detail::readExtraAuthorities(caFile, authorities, problem))
        return failed(problem);

    initFetchLibrary();
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return failed("libcurl could not start");
    // A null from the second append means it failed; the list is then dropped, so the check below
    // reports out of memory instead of sending without that header.
    std::unique_ptr<curl_slist, ListCleanup> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    // No "Expect: 100-continue": the body goes with the request.
    if (headers && curl_slist_append(headers.get(), "Expect:") == nullptr) headers.reset();
    if (!headers) return failed("out of memory");
    CURL* h = easy.get();
    // This buffer must outlive curl_easy_perform. It starts zeroed, so a leading NUL afterwards
    // means libcurl wrote no detail.
    char detail[CURL_ERROR_SIZE] = {};
    // The proxy is matched against the host in the ASCII form libcurl connects to; the name as
    // parsed is used when that conversion gives nothing.
    std::string connectHost = partOf(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
    if (connectHost.empty()) connectHost = host;
    const std::string proxy = proxyForHost(scheme, connectHost);
    bool ok = true;
    // Once one option fails, ok stays false and the short-circuit skips every later setopt, so the
    // single check before perform covers them all.
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CURLU, url.get());
    // The proxy is chosen as for page fetches (net/proxy.h), not by
    // libcurl's own reading of the environment.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_USERAGENT, "linkmonitor");
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    set(CURLOPT_POSTFIELDS, json.data());
    set(CURLOPT_WRITEFUNCTION, &dropAnswer);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    set(CURLOPT_FORBID_REUSE, 1L);
    ok = ok && detail::setVerifiedTls(h, authorities);
    // Nothing is sent when any option, the TLS set-up included, was refused.
    if (!ok) return failed("libcurl refused an option");
    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    // Status stays 0 when no HTTP status line arrived, which sends the code on to the libcurl
    // error mapping.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A 2xx head is the server's word that it took the body, even when the
    // rest of the answer is cut short: sending it again would say it twice.
    if (status >= 200 && status < 300) return {true, ""};
    // A 3xx lands here too, because redirects are not followed.
    if (status != 0) return failed("answered HTTP " + std::to_string(status));
    std::string curlText = *detail != '\0' ? detail : curl_easy_strerror(result);
    // libcurl's messages name hosts and ports, not paths or credentials;
    // should one ever hold a secret part of the address, the reason gives
    // libcurl's general words for the error instead.
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY}) {
        // Empty parts are skipped, since an empty string is found in any text and would always
        // replace it.
        const std::string secret = partOf(url.get(), part);
        if (!secret.empty() && curlText.find(secret) != std::string::npos)
            curlText = curl_easy_strerror(result);
    }
    // A path of just "/" is skipped because that character appears in many ordinary messages.
    if (const std::string path = partOf(url.get(), CURLUPART_PATH);
        path.size() > 1 && curlText.find(path) != std::string::npos)
        curlText = curl_easy_strerror(result);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return failed("the host name " + host + " does not resolve");
    case CURLE_COULDNT_CONNECT:
        return failed("cannot connect (" + curlText + ")");
    case CURLE_OPERATION_TIMEDOUT:
        // With the default limits this reads "connect 15 s, whole request 60 s".
        return failed("no answer in time (limits: connect " + seconds(limits.connectTimeout) +
                      ", whole request " + seconds(limits.totalTimeout) + "; " + curlText + ")");
    case CURLE_PEER_FAILED_VERIFICATION:
        return failed("the server's certificate is not trusted (" + curlText + ")");
    default:
        if (detail::isTlsFailure(result)) return failed("TLS failed (" + curlText + ")");
        return failed(curlText);
    }
}

} // namespace

// Any exception from post, such as a failed allocation while building strings, becomes a not-sent
// outcome, so callers never see one.
SendOutcome postJson(std::string_view address, std::string_view json, const std::string& caFile,
                     const SendLimits& limits) {
    try {
        return post(address, json, caFile, limits);
    } catch (...) {
        return {false, "webhook not sent: out of memory"};
    }
}

} // namespace lm::net
