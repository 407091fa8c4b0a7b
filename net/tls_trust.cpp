/*
 * Reads an optional PEM authority file before a send and sets verified TLS on a libcurl handle.
 * readExtraAuthorities fills ExtraAuthorities.pem only once at least one certificate parses.
 * setVerifiedTls then registers addAuthorities as the SSL context callback, with that struct as
 * its data, so the struct must stay alive through the transfer. When libcurl builds the TLS
 * context, the callback parses the same text again and adds each certificate to the store.
 * isTlsFailure sorts transfer results into TLS trouble or not.
 */
#include "net/tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lm::net::detail {

namespace {

// An authority file of a few certificates is a few KB; a system bundle
// about 200 KB.
constexpr off_t MaxAuthorityFileBytes = 4 << 20;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Each certificate of `pem`, handed to `use`; how many there were.
template <class Use> int forEachCertificate(const std::string& pem, Use use) {
    // The BIO reads the string where it lies, so `pem` must outlive it; the int cast holds because
    // readExtraAuthorities caps the text at 4 MB.
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return 0;
    int count = 0;
    // Stops at the first read that yields no certificate, whether at the end of the text or at a
    // block that does not parse; each certificate is freed right after `use` sees it.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        use(certificate);
        X509_free(certificate);
        ++count;
    }
    // The end of the text shows as an error in OpenSSL's queue; it belongs
    // to no later call.
    ERR_clear_error();
    return count;
}

CURLcode addAuthorities(CURL*, void* sslContext, void* user) {
    const auto& authorities = *static_cast<const ExtraAuthorities*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // Any result but CURLE_OK aborts the connection, so a context without a store fails the send
    // rather than going on without the extra authorities.
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    forEachCertificate(authorities.pem, [store](X509* certificate) {
        // A certificate already in the store is no error.
        X509_STORE_add_cert(store, certificate);
    });
    // Failed adds, such as a duplicate certificate, leave errors queued; clearing them keeps later
    // OpenSSL calls from reporting them.
    ERR_clear_error();
    return CURLE_OK;
}

} // namespace

bool readExtraAuthorities(const std::string& caFile, ExtraAuthorities& authorities,
                          std::string& problem) {
    authorities.pem.clear();
    if (caFile.empty()) return true;
    const auto cannot = [&](const std::string& why) {
        problem = "the ca_file " + caFile + " cannot be read: " + why;
        return false;
    };
    // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG check below then refuses.
    const int fd = ::open(caFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannot(std::strerror(errno));
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0;
    if (!ok || !S_ISREG(status.st_mode) || status.st_size > MaxAuthorityFileBytes) {
        const std::string why = !ok                        ? std::strerror(errno)
                                : !S_ISREG(status.st_mode) ? "not a regular file"
                                                           : "larger than 4 MB";
        ::close(fd);
        return cannot(why);
    }
    std::string pem(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    // Loops over short reads and EINTR; an error or end of file stops early, and the text is cut
    // to what arrived, which also covers a file that shrank after fstat.
    while (got < pem.size()) {
        const ssize_t n = ::read(fd, pem.data() + got, pem.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    pem.resize(got);
    if (forEachCertificate(pem, [](X509*) {}) == 0) {
        problem = "the ca_file " + caFile + " holds no PEM certificate";
        return false;
    }
    authorities.pem = std::move(pem);
    return true;
}

bool setVerifiedTls(CURL* easy, const ExtraAuthorities& authorities) {
    bool ok = curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (ok && !authorities.pem.empty()) {
        // Added to the store libcurl has filled with the system's
        // authorities: CURLOPT_CAINFO would replace them.
        ok = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addAuthorities) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &authorities) == CURLE_OK;
    }
    return ok;
}

// Handshake, verification and certificate or authority file errors count; a timeout or a refused
// connection does not.
bool isTlsFailure(CURLcode result) {
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

} // namespace lm::net::detail
