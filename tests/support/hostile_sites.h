// Ways a partner's site can misbehave, shared by the hostile-partner tests
// and the load test: each answers every request as its reply says, may hand
// out a bait page that only a fetch with no limits would reach, and says what
// a row update then writes into the row's result cells.
#pragma once

#include "support/http_test_server.h"
#include "support/temp_dir.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lm::testsupport {

// What a hostile site could give away: a page (GBK) on which the checks
// find their results, served over TLS with a self-signed certificate and
// lying in a local file.
struct Bait {
    std::string page;
    HttpTestServer tls{HttpTestServer::Transport::SelfSignedTls};
    TempDir dir;
    std::string file = (dir / "page.html").string();

    explicit Bait(std::string gbkPage) : page(std::move(gbkPage)) {
        tls.route("/", HttpReply::page(page));
        std::ofstream(file, std::ios::binary) << page;
    }
};

// What a row's result cells hold after a row update against the site.
enum class HostileOutcome {
    Results,  // the bait gets through after all: the results it holds
    Defaults, // an answer without anything usable: the default values
    Kept,     // no answer at all: the earlier results stay
};

struct HostileBehaviour {
    const char* name;
    std::function<HttpReply(const Bait&, const HttpRequest&)> reply;
    HostileOutcome outcome;
};

inline void PrintTo(const HostileBehaviour& behaviour, std::ostream* os) {
    *os << behaviour.name;
}

// Every behaviour, well-behaved answers of the bait among them.
inline const std::vector<HostileBehaviour>& hostileBehaviours() {
    using namespace std::chrono_literals;
    using Outcome = HostileOutcome;
    const auto withEnd = [](HttpReply reply, std::size_t bodyBytesSent, HttpReply::End end) {
        reply.bodyBytesSent = bodyBytesSent;
        reply.end = end;
        return reply;
    };
    static const std::vector<HostileBehaviour> behaviours = {
        // The bait itself, served plainly.
        {"PlainPage", [](const Bait& b, const HttpRequest&) { return HttpReply::page(b.page); },
         Outcome::Results},
        {"NeverAnswers", [](const Bait&, const HttpRequest&) { return HttpReply::silence(); },
         Outcome::Kept},
        {"ClosesWithoutAnswer",
         [](const Bait&, const HttpRequest&) { return HttpReply::rawBytes(""); }, Outcome::Kept},
        {"DripsForever",
         [](const Bait& b, const HttpRequest&) {
             HttpReply drip = HttpReply::endlessBody(b.page, 50ms);
             drip.pieceSize = 1;
             return drip;
         },
         Outcome::Defaults},
        {"EndlessBody",
         [](const Bait&, const HttpRequest&) {
             return HttpReply::endlessBody(std::string(65'536, 'x'));
         },
         Outcome::Defaults},
        {"RedirectLoop",
         [](const Bait&, const HttpRequest& request) {
             return HttpReply::redirect(request.target);
         },
         Outcome::Defaults},
        {"RedirectToLocalFile",
         [](const Bait& b, const HttpRequest&) { return HttpReply::redirect("file://" + b.file); },
         Outcome::Defaults},
        {"RedirectToSelfSignedTls",
         [](const Bait& b, const HttpRequest&) { return HttpReply::redirect(b.tls.url("/")); },
         Outcome::Kept},
        {"MegabyteHeaderLine",
         [](const Bait&, const HttpRequest&) { return HttpReply::hugeHeaderLine(1 << 20); },
         Outcome::Defaults},
        {"ResetBeforeThePage",
         [withEnd](const Bait& b, const HttpRequest&) {
             return withEnd(HttpReply::page(b.page), 20, HttpReply::End::Reset);
         },
         Outcome::Defaults},
        // Content-Length promises more than the page; the reset comes after it.
        {"ResetAfterThePage",
         [withEnd](const Bait& b, const HttpRequest&) {
             return withEnd(HttpReply::page(b.page + std::string(10'000, ' ')), b.page.size(),
                            HttpReply::End::Reset);
         },
         Outcome::Results},
    };
    return behaviours;
}

} // namespace lm::testsupport
