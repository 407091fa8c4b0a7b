#include "net/fetch.h"

#include "tests/net/proxy_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace lm::net;
using namespace lm::testsupport;
using namespace std::chrono_literals;
using lm::text::gbk;

namespace {

class FetchLibrary : public testing::Environment {
  public:
    void SetUp() override { initFetchLibrary(); }
};
[[maybe_unused]] testing::Environment* const fetchLibrary =
    testing::AddGlobalTestEnvironment(new FetchLibrary);

// Each test gets its own server and short time-outs, so that a stall costs
// about a second rather than a minute.
class Fetch : public testing::Test {
  protected:
    Fetch() {
        limits.connectTimeout = 5s;
        limits.stallTimeout = 300ms;
    }

    std::string fetchBody(std::string_view address) const {
        return fetchPage(address, limits).body;
    }

    FetchLimits limits;
    HttpTestServer server;
};

std::string bytes(std::size_t size, char seed = 'a') {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i % 23);
    return text;
}

constexpr const char* RequestTail =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
    "Accept: */*\r\n"
    "\r\n";

// One canned exchange: the address fetched (after "http://"; "{authority}"
// stands for the server's host and port), the reply served at `path`, the
// exact request the server must receive, and the body the fetch must return.
struct CannedCase {
    std::string name;
    std::string address;
    std::string path;
    HttpReply reply;
    std::string expectedRequest;
    std::string expectedBody;
};

class CannedExchange : public Fetch, public testing::WithParamInterface<CannedCase> {};

TEST_P(CannedExchange, SendsExactRequestAndReturnsBody) {
    const auto& c = GetParam();
    server.route(c.path, c.reply);
    const std::string body = fetchBody("http://" + withAuthority(c.address, server));
    EXPECT_EQ(body, c.expectedBody);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, withAuthority(c.expectedRequest, server));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CannedExchange,
    testing::Values(
        CannedCase{"RootPage", "{authority}/", "/", HttpReply::page("<html>home</html>"),
                   std::string("GET / HTTP/1.0\r\nHost: {authority}\r\n") + RequestTail,
                   "<html>home</html>"},
        CannedCase{"FragmentIsNotSent", "{authority}/path?q=1#top", "/path", HttpReply::page("p"),
                   std::string("GET /path?q=1 HTTP/1.0\r\nHost: {authority}\r\n") + RequestTail,
                   "p"},
        // Blanks, GBK bytes and "%" sequences go out exactly as written.
        CannedCase{"AddressSentAsWritten",
                   "{authority}/baidu?word=site%3Amy site.example " + gbk("中文") + "&x=%zz",
                   "/baidu", HttpReply::page("r"),
                   "GET /baidu?word=site%3Amy site.example " + gbk("中文") +
                       "&x=%zz HTTP/1.0\r\nHost: {authority}\r\n" + RequestTail,
                   "r"},
        // The path too: no percent-encoding, no decoding, no dot segments
        // resolved.
        CannedCase{"PathSentAsWritten",
                   "{authority}/" + gbk("友 链") + "/%zz%41/x/../y/?q=" + gbk("中") + "#top",
                   "/" + gbk("友 链") + "/%zz%41/x/../y/", HttpReply::page("w"),
                   "GET /" + gbk("友 链") + "/%zz%41/x/../y/?q=" + gbk("中") +
                       " HTTP/1.0\r\nHost: {authority}\r\n" + RequestTail,
                   "w"},
        CannedCase{"CredentialsFromAddress", "user:secret@{authority}/", "/", HttpReply::page("in"),
                   std::string("GET / HTTP/1.0\r\nHost: {authority}\r\n"
                               "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n") +
                       RequestTail,
                   "in"},
        CannedCase{"ErrorStatusBodyIsReturned", "{authority}/missing", "/missing",
                   HttpReply::page(bytes(2000), 404),
                   std::string("GET /missing HTTP/1.0\r\nHost: {authority}\r\n") + RequestTail,
                   bytes(2000)},
        CannedCase{"RawReplyWithoutHeaders", "{authority}/raw", "/raw",
                   HttpReply::rawBytes("HTTP/1.0 500 Oops\r\n\r\nbroken"),
                   std::string("GET /raw HTTP/1.0\r\nHost: {authority}\r\n") + RequestTail,
                   "broken"}),
    [](const auto& info) { return info.param.name; });

// How much of a body arrives when the server cuts it short, stalls or sends
// more than the cap allows.
struct BodyCase {
    std::string name;
    HttpReply reply;
    std::size_t expectedSize;
    std::size_t maxBodyBytes = FetchLimits{}.maxBodyBytes;
    std::chrono::milliseconds stallTimeout = 300ms;
};

HttpReply cut(HttpReply reply, std::size_t sent, HttpReply::End end) {
    reply.bodyBytesSent = sent;
    reply.end = end;
    return reply;
}

HttpReply withoutLength(HttpReply reply) {
    reply.contentLength = false;
    return reply;
}

HttpReply inPieces(HttpReply reply, std::size_t size, std::chrono::milliseconds pause) {
    reply.pieceSize = size;
    reply.pause = pause;
    return reply;
}

class BodyDelivery : public Fetch, public testing::WithParamInterface<BodyCase> {};

TEST_P(BodyDelivery, ReturnsTheBytesThatArrived) {
    const auto& c = GetParam();
    limits.maxBodyBytes = c.maxBodyBytes;
    limits.stallTimeout = c.stallTimeout;
    server.route("/page", c.reply);
    const std::string body = fetchBody(server.url("/page"));
    ASSERT_EQ(body.size(), c.expectedSize);
    // A raw reply's body is what follows its blank line; an endless one is
    // its body over and over.
    std::string sent = c.reply.body;
    while (c.reply.repeatBody && sent.size() < c.expectedSize)
        sent += c.reply.body;
    if (c.reply.raw) {
        const auto headEnd = c.reply.raw->find("\r\n\r\n");
        sent = headEnd == std::string::npos ? "" : c.reply.raw->substr(headEnd + 4);
    }
    EXPECT_EQ(body, sent.substr(0, c.expectedSize));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyDelivery,
    testing::Values(
        BodyCase{"ConnectionBrokenPartWay",
                 cut(HttpReply::page(bytes(50'000)), 30'000, HttpReply::End::Close), 30'000},
        BodyCase{"MegabyteWithoutContentLength", withoutLength(HttpReply::page(bytes(1 << 20))),
                 1 << 20},
        BodyCase{"StallAfterSomeBytes",
                 cut(HttpReply::page(bytes(50'000)), 1000, HttpReply::End::Stall), 1000},
        BodyCase{"StallBeforeAnyAnswer", HttpReply::silence(), 0},
        // A reset right after some bytes does not take them back.
        BodyCase{"ResetPartWay", cut(HttpReply::page(bytes(50'000)), 30'000, HttpReply::End::Reset),
                 30'000},
        BodyCase{"EndlessBodyStopsAtCap", HttpReply::endlessBody(bytes(65'536)), 1'000'000,
                 1'000'000},
        // More head than any client must hold: the answer is refused as a whole.
        BodyCase{"MegabyteHeaderLine", HttpReply::hugeHeaderLine(1 << 20), 0},
        // Slow but steady: no pause comes near the stall time-out, however
        // slowly the machine runs.
        BodyCase{"SlowSteadyBodyIsWhole", inPieces(HttpReply::page(bytes(5000)), 1000, 100ms), 5000,
                 FetchLimits{}.maxBodyBytes, 20s},
        BodyCase{"CapWithContentLength", HttpReply::page(bytes(300'000)), 100'000, 100'000},
        BodyCase{"CapWithoutContentLength", withoutLength(HttpReply::page(bytes(300'000))), 100'000,
                 100'000},
        // A Content-Length far above what is sent is no reason to hold memory
        // or to wait: the body ends when the connection does.
        BodyCase{
            "ContentLengthBeyondCap",
            HttpReply::rawBytes("HTTP/1.0 200 OK\r\nContent-Length: 999999999999\r\n\r\nsmall"), 5,
            100'000}),
    [](const auto& info) { return info.param.name; });

// Addresses that must not lead to any connection.
class RefusedAddress : public Fetch, public testing::WithParamInterface<std::string> {};

TEST_P(RefusedAddress, GivesEmptyBodyAndConnectsNowhere) {
    EXPECT_EQ(fetchBody(withAuthority(GetParam(), server)), "");
    EXPECT_EQ(server.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedAddress,
                         testing::Values("", "ftp://{authority}/file", "{authority}/",
                                         "file:///etc/hostname", "gopher://{authority}/", "http://",
                                         "not an address",
                                         std::string("http://{authority}/a\0b", 22)));

TEST_F(Fetch, FollowsRedirectChain) {
    server.route("/one", HttpReply::redirect("/two"));
    server.route("/two", HttpReply::redirect(server.url("/three"), 301));
    server.route("/three", HttpReply::redirect("four?x=1", 303));
    server.route("/four", HttpReply::page("arrived"));
    EXPECT_EQ(fetchBody(server.url("/one")), "arrived");
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/one", "/two", "/three", "/four?x=1"}));
}

// A Location line is read as a browser reads it: "\\" ends the host as "/"
// does (so what follows is never a host behind a user name), and tabs are
// dropped. libcurl's own reading would go to nowhere.invalid.
TEST_F(Fetch, RedirectLocationIsReadAsABrowserReadsIt) {
    server.route("/one", HttpReply::redirect(
                             withAuthority("http://{authority}\\@nowhere.invalid/two", server)));
    server.route("/@nowhere.invalid/two", HttpReply::redirect("\\th\tree"));
    server.route("/three", HttpReply::page("arrived"));
    EXPECT_EQ(fetchBody(server.url("/one")), "arrived");
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/one", "/@nowhere.invalid/two", "/three"}));
}

// At most ten redirects are followed: a chain /r0 -> /r1 -> ... -> /r<n>
// whose last address is a page, or /r0 redirecting to itself.
struct RedirectCase {
    std::string name;
    int redirects; // in the chain; Loop: /r0 redirects to itself
    std::string body;
    std::size_t requests;
    static constexpr int Loop = -1;
};

class RedirectLimit : public Fetch, public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectLimit, TenAreFollowedAndNoMore) {
    const RedirectCase& c = GetParam();
    if (c.redirects == RedirectCase::Loop) {
        server.route("/r0", HttpReply::redirect("/r0"));
    } else {
        for (int i = 0; i < c.redirects; ++i)
            server.route("/r" + std::to_string(i),
                         HttpReply::redirect("/r" + std::to_string(i + 1)));
        server.route("/r" + std::to_string(c.redirects), HttpReply::page("arrived"));
    }
    EXPECT_EQ(fetchBody(server.url("/r0")), c.body);
    EXPECT_EQ(server.requestCount(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectLimit,
                         testing::Values(RedirectCase{"TenRedirectsAreFollowed", 10, "arrived", 11},
                                         RedirectCase{"EleventhRedirectIsNotFollowed", 11, "", 11},
                                         RedirectCase{"RedirectLoopEndsAtLimit", RedirectCase::Loop,
                                                      "", 11}),
                         [](const auto& info) { return info.param.name; });

// A redirect to a scheme other than http and https is refused: no file is
// read and no other server is contacted, whatever the scheme would reach.
class RedirectToOtherScheme : public Fetch, public testing::WithParamInterface<std::string> {};

TEST_P(RedirectToOtherScheme, IsRefusedWithoutReadingAnything) {
    TempDir dir;
    const auto file = dir / "secret.html";
    std::ofstream(file) << "secret file";
    HttpTestServer other;
    other.fallback([](const HttpRequest&) { return HttpReply::page("secret server"); });
    const std::string scheme = GetParam();
    const std::string location =
        scheme == "file" ? "file://" + file.string() : scheme + "://" + other.authority() + "/x";
    server.route("/away", HttpReply::redirect(location));

    EXPECT_EQ(fetchBody(server.url("/away")), "");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(other.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RedirectToOtherScheme,
                         testing::Values("file", "ftp", "gopher", "dict", "telnet", "ldap"),
                         [](const auto& info) { return info.param; });

// Credentials given for one host travel to no other host or port that a
// redirect names; that other place still gets its request.
struct OtherPlace {
    std::string name;
    bool otherPort; // 127.0.0.1 on another port; else "localhost" on the same
};

void PrintTo(const OtherPlace& place, std::ostream* os) {
    *os << place.name;
}

class CredentialsOnRedirect : public Fetch, public testing::WithParamInterface<OtherPlace> {};

TEST_P(CredentialsOnRedirect, StayWithTheirHost) {
    HttpTestServer otherServer;
    HttpTestServer& there = GetParam().otherPort ? otherServer : server;
    const std::string place = GetParam().otherPort ? otherServer.authority()
                                                   : "localhost:" + std::to_string(server.port());
    there.route("/elsewhere", HttpReply::page("there"));
    server.route("/", HttpReply::redirect("http://" + place + "/elsewhere"));

    EXPECT_EQ(fetchBody("http://user:secret@" + server.authority() + "/"), "there");

    const auto first = server.requests();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].header("Authorization").value_or(""), "Basic dXNlcjpzZWNyZXQ=");
    const auto arrived = there.requests();
    ASSERT_EQ(arrived.back().target, "/elsewhere");
    EXPECT_FALSE(arrived.back().header("Authorization"));
    EXPECT_EQ(arrived.back().raw.find("dXNlcjpzZWNyZXQ"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsOnRedirect,
                         testing::Values(OtherPlace{"OtherHostName", false},
                                         OtherPlace{"OtherPort", true}),
                         [](const auto& info) { return info.param.name; });

// The server's certificate is its own work: the client, not the server, ends
// the handshake and says why, before sending a request, directly or after a
// redirect from plain HTTP.
TEST_F(Fetch, SelfSignedCertificateIsRefused) {
    HttpTestServer tls(HttpTestServer::Transport::SelfSignedTls);
    tls.route("/", HttpReply::page("secret page"));
    // A client that checks nothing gets the page: the server does work.
    EXPECT_NE(fetchTrustingAnyCertificate(tls, "/").find("secret page"), std::string::npos);
    tls.clearRequests();
    server.route("/to-tls", HttpReply::redirect(tls.url("/")));

    EXPECT_EQ(fetchBody(tls.url("/")), "");
    EXPECT_EQ(fetchBody(server.url("/to-tls")), "");
    EXPECT_EQ(tls.requestCount(), 0u);
    EXPECT_EQ(tls.connectionCount(), 3u); // the check, the fetch, the redirected fetch
    // The server records each failure on its own thread, just after the client
    // gave up; wait for both.
    for (int i = 0; i < 500 && tls.tlsFailures().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    const auto failures = tls.tlsFailures();
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& failure : failures)
        EXPECT_NE(failure.find("unknown ca"), std::string::npos) << failure;
}

// A server that drips a byte now and then never stalls; the low-speed limit
// ends the fetch long before the total time-out would.
TEST_F(Fetch, DrippingServerEndsAtLowSpeedLimit) {
    limits.stallTimeout = 60s;
    limits.totalTimeout = 600s;
    limits.lowSpeedBytes = 100;
    limits.lowSpeedWindow = 500ms;
    server.route("/drip", HttpReply::endlessBody("x", 50ms));

    const auto start = std::chrono::steady_clock::now();
    const std::string body = fetchBody(server.url("/drip"));
    // Generous: a hang would last until the total time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(body.empty());
    EXPECT_LT(body.size(), 100u);
    EXPECT_EQ(body, std::string(body.size(), 'x'));
}

// Fast enough for the low-speed limit, but endless below the body cap: the
// total time-out ends it with what arrived.
TEST_F(Fetch, SteadyEndlessBodyEndsAtTotalTimeout) {
    limits.stallTimeout = 60s;
    limits.totalTimeout = 1s;
    server.route("/stream", HttpReply::endlessBody(bytes(1000), 20ms));

    const auto start = std::chrono::steady_clock::now();
    const std::string body = fetchBody(server.url("/stream"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // The time-out may fall inside a piece: what arrived is the stream cut
    // anywhere, every byte in its place.
    EXPECT_GE(body.size(), 1000u);
    const std::string piece = bytes(1000);
    std::string expected;
    while (expected.size() < body.size())
        expected += piece;
    expected.resize(body.size());
    EXPECT_EQ(body, expected);
}

// The body never holds much more memory than the cap, even for a server that
// would send without end.
TEST_F(Fetch, EndlessBodyHoldsBoundedMemory) {
    limits.maxBodyBytes = 4 << 20;
    server.route("/endless", HttpReply::endlessBody(bytes(65'536)));
    const std::string body = fetchBody(server.url("/endless"));
    EXPECT_EQ(body.size(), limits.maxBodyBytes);
    EXPECT_LE(body.capacity(), 2 * limits.maxBodyBytes);
}

TEST_F(Fetch, CookieSetOnOneThreadIsSentFromAnother) {
    // A path of its own keeps this cookie out of the other tests' requests.
    server.route("/cookie/set",
                 HttpReply::page("set").header("Set-Cookie", "session=abc123; Path=/cookie"));
    server.route("/cookie/check", HttpReply::page("checked"));
    std::thread([&] { fetchBody(server.url("/cookie/set")); }).join();
    std::thread([&] { fetchBody(server.url("/cookie/check")); }).join();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_EQ(requests[1].header("Cookie").value_or("none"), "session=abc123");
}

TEST_F(Fetch, ConcurrentFetchesGetTheirOwnBodies) {
    constexpr int Threads = 10;
    for (int i = 0; i < Threads; ++i)
        server.route("/page/" + std::to_string(i),
                     HttpReply::page(bytes(100'000 + static_cast<std::size_t>(i) * 997,
                                           static_cast<char>('A' + i))));
    std::vector<std::string> bodies(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back(
            [&, i] { bodies[i] = fetchBody(server.url("/page/" + std::to_string(i))); });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < Threads; ++i)
        EXPECT_EQ(bodies[i],
                  bytes(100'000 + static_cast<std::size_t>(i) * 997, static_cast<char>('A' + i)))
            << "fetch " << i;
}

// Credentials go only to the scheme, host and port they were typed for: a
// redirect from https to http of the same host and port would send the
// password in clear.
TEST(Credentials, BelongToTheirSchemeHostAndPort) {
    const struct {
        const char *typed, *next;
        bool sent;
    } cases[] = {
        {"https://u:p@h.example:8443/", "http://h.example:8443/x", false},
        {"http://u:p@h.example/", "https://h.example/", false},
        {"http://u:p@h.example:1/", "http://h.example:2/", false},
        {"http://u:p@h.example/", "http://other.example/", false},
        {"http://u:p@h.example:8080/", "http://H.EXAMPLE:8080/y", true},
        {"http://u:p@h.example/", "http://h.example:80/", true},
        {"https://u:p@h.example/", "HTTPS://h.example:443/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.next);
        EXPECT_EQ(credentialsBelongTo(c.typed, c.next), c.sent);
    }
}

// A small proxy on loopback (the test server, answering whatever it is
// asked): the request line carries the whole address, its path and query as
// written, the proxy's credentials go to the proxy, and the facts name it
// without them. A host that no_proxy names is asked directly.
TEST_F(Fetch, ProxyFromEnvironmentGetsTheAddressAsWritten) {
    HttpTestServer proxy;
    proxy.fallback([](const HttpRequest&) { return HttpReply::page("through the proxy"); });
    server.route("/direct", HttpReply::page("direct"));
    const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.port());
    ProxyEnvironment environment(
        {{"http_proxy", "http://pu:pp@127.0.0.1:" + std::to_string(proxy.port())},
         {"no_proxy", "localhost"}});

    const FetchedPage page =
        fetchPage("http://partner.invalid:8080/a%7e/./../b c\xD6\xD0?q=%E4%B8%AD&x=1#frag", limits);

    EXPECT_EQ(page.body, "through the proxy");
    EXPECT_EQ(page.facts.proxy, proxyAddress);
    ASSERT_EQ(proxy.requestCount(), 1u);
    const HttpRequest request = proxy.requests()[0];
    EXPECT_EQ(request.target, "http://partner.invalid:8080/a%7e/./../b c\xD6\xD0?q=%E4%B8%AD&x=1");
    EXPECT_EQ(request.header("Proxy-Authorization").value_or(""), "Basic cHU6cHA=");

    const FetchedPage direct =
        fetchPage("http://localhost:" + std::to_string(server.port()) + "/direct", limits);
    EXPECT_EQ(direct.body, "direct");
    EXPECT_EQ(direct.facts.proxy, "");
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST_F(Fetch, BodyKeepsNulBytesAndPageTextEndsAtFirst) {
    const std::string withNul("0123456789\0tail", 15);
    server.route("/", HttpReply::page(withNul));
    const std::string body = fetchBody(server.url("/"));
    EXPECT_EQ(body, withNul);
    EXPECT_EQ(pageText(body), "0123456789");
}

TEST(PageText, EndsAtFirstNul) {
    EXPECT_EQ(pageText(std::string_view("abc\0def", 7)), "abc");
    EXPECT_EQ(pageText(""), "");
    EXPECT_EQ(pageText("no nul"), "no nul");
    EXPECT_EQ(pageText(std::string_view("\0x", 2)), "");
}

} // namespace
