// What a fetch tells besides its body: the addresses, the status and head
// lines a reader of the page needs, and how and why it ended.
#include "net/fetch.h"

#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <string>

using namespace lm::net;
using namespace lm::testsupport;
using namespace std::chrono_literals;

namespace {

// Each test gets its own loopback server. The limits are tight so that the cap, stall and time-out
// endings come well within a second.
class FetchFactsTest : public testing::Test {
  protected:
    // With these limits, a 5000-byte body stops at 1000 bytes and ends as Cap. A server that
    // pauses for five seconds trips the 300 ms stall time-out long before that.
    FetchFactsTest() {
        initFetchLibrary();
        limits_.connectTimeout = 5s;
        limits_.stallTimeout = 300ms;
        limits_.lowSpeedWindow = 300ms;
        limits_.maxBodyBytes = 1000;
    }

    // Every fetch in the fixture uses these limits. The TLS case at the end calls
    // lm::net::fetchPage directly, so it runs under the program's own limits instead.
    FetchedPage fetchPage(std::string_view address) const {
        return lm::net::fetchPage(address, limits_);
    }

    HttpTestServer server;

  private:
    FetchLimits limits_;
};

TEST_F(FetchFactsTest, AnsweredPageKeepsStatusHeadLinesAndFinalAddressAfterRedirects) {
    // A 404 still counts as answered and Complete. The two X-Robots-Tag head lines are expected
    // back as one value, joined as "noindex, nofollow".
    HttpReply page = HttpReply::page("<p>gone</p>", 404);
    page.header("Content-Type", "text/html; charset=utf-8")
        .header("X-Robots-Tag", "noindex")
        .header("X-Robots-Tag", "nofollow");
    server.route("/page", page);
    // The path runs from /start to /middle by a relative redirect, then to the absolute /page by a
    // 301. That makes two redirects: requestedAddress stays /start and finalAddress is /page.
    server.route("/start", HttpReply::redirect("/middle"));
    server.route("/middle", HttpReply::redirect(server.url("/page"), 301));

    const FetchedPage fetched = fetchPage(server.url("/start"));
    const FetchFacts& f = fetched.facts;
    EXPECT_TRUE(fetched.answered);
    EXPECT_EQ(fetched.body, "<p>gone</p>");
    EXPECT_EQ(f.requestedAddress, server.url("/start"));
    EXPECT_EQ(f.finalAddress, server.url("/page"));
    EXPECT_EQ(f.redirects, 2);
    EXPECT_EQ(f.status, 404);
    EXPECT_EQ(f.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(f.robotsTag, "noindex, nofollow");
    EXPECT_EQ(f.end, FetchEnd::Complete);
    EXPECT_EQ(f.noAnswer, NoAnswerReason::None);
    EXPECT_GT(f.bytesReceived, fetched.body.size()); // heads count too
}

TEST_F(FetchFactsTest, FinalAddressLeavesOutCredentials) {
    server.route("/start", HttpReply::redirect("/page"));
    server.route("/page", HttpReply::page("x"));
    // The user and password stay in requestedAddress exactly as given. finalAddress leaves them
    // out, both after a redirect here and with no redirect on the second fetch below.
    const std::string address = "http://user:secret@" + server.authority() + "/start";
    const FetchFacts f = fetchPage(address).facts;
    EXPECT_EQ(f.finalAddress, server.url("/page"));
    EXPECT_EQ(f.requestedAddress, address);
    server.route("/", HttpReply::page("y"));
    EXPECT_EQ(fetchPage("http://user:secret@" + server.authority() + "/").facts.finalAddress,
              server.url("/"));
}

TEST_F(FetchFactsTest, EndingsAreToldApart) {
    server.route("/big", HttpReply::page(std::string(5000, 'x')));
    // This route sends 10 of its 100 body bytes and then holds the connection for five seconds.
    // The 300 ms stall limit ends the fetch, which is still answered because bytes came.
    server.route("/stall", [] {
        HttpReply reply = HttpReply::page(std::string(100, 'x'));
        reply.bodyBytesSent = 10;
        reply.end = HttpReply::End::Stall;
        reply.stallFor = 5s;
        return reply;
    }());
    // A redirect to itself and a redirect to a non-http scheme both end as Error, not
    // NotRequested, because the first request was made.
    server.route("/loop", HttpReply::redirect("/loop"));
    server.route("/ftp", HttpReply::redirect("ftp://127.0.0.1/file"));

    const FetchedPage big = fetchPage(server.url("/big"));
    EXPECT_EQ(big.facts.end, FetchEnd::Cap);
    EXPECT_EQ(big.body.size(), 1000u);
    const FetchedPage stalled = fetchPage(server.url("/stall"));
    EXPECT_TRUE(stalled.answered);
    EXPECT_EQ(stalled.facts.end, FetchEnd::Stall);
    EXPECT_EQ(fetchPage(server.url("/loop")).facts.end, FetchEnd::Error);
    EXPECT_EQ(fetchPage(server.url("/ftp")).facts.end, FetchEnd::Error);
}

TEST_F(FetchFactsTest, UnansweredFetchSaysWhy) {
    // A port that was listening a moment ago and is closed now refuses.
    std::string closed;
    {
        // This server closes when the block ends, so its port refuses the connection.
        HttpTestServer gone;
        closed = gone.url("/");
    }
    const FetchedPage refused = fetchPage(closed);
    EXPECT_FALSE(refused.answered);
    EXPECT_EQ(refused.facts.noAnswer, NoAnswerReason::Refused);
    EXPECT_EQ(refused.facts.end, FetchEnd::Error);

    // A server that never replies gives no answer at all, and the reason is TimeOut.
    const FetchedPage silent = [&] {
        server.route("/silent", HttpReply::silence());
        return fetchPage(server.url("/silent"));
    }();
    EXPECT_FALSE(silent.answered);
    EXPECT_EQ(silent.facts.noAnswer, NoAnswerReason::TimeOut);

    const FetchedPage unresolved = fetchPage("http://no-such-name.invalid/");
    EXPECT_FALSE(unresolved.answered);
    EXPECT_EQ(unresolved.facts.noAnswer, NoAnswerReason::NameNotResolved);

    // The empty, non-http and malformed addresses are never requested. Both the end and the reason
    // are NotRequested, and the address is kept exactly as passed.
    for (const char* address : {"", "ftp://127.0.0.1/", "not an address"}) {
        const FetchedPage none = fetchPage(address);
        EXPECT_EQ(none.facts.end, FetchEnd::NotRequested) << address;
        EXPECT_EQ(none.facts.noAnswer, NoAnswerReason::NotRequested) << address;
        EXPECT_EQ(none.facts.requestedAddress, address);
    }

    // The handshake is refused at once; the program's own stall time-out
    // keeps a slow machine (a sanitizer build under load) from ending it as
    // a silent server first.
    HttpTestServer tls(HttpTestServer::Transport::SelfSignedTls);
    tls.route("/", HttpReply::page("secret"));
    EXPECT_EQ(lm::net::fetchPage(tls.url("/")).facts.noAnswer, NoAnswerReason::Tls);
}

} // namespace
