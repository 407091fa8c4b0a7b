// Posting the webhook's JSON to a loopback web server, plain and TLS with a
// certificate trusted only through the extra authority file.
#include "net/post.h"

#include "tests/net/proxy_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace lm::net;
using namespace lm::testsupport;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Json = R"({"run": 3, "finished_at": "2026-12-13T22:30:00Z", "findings": []})";

TEST(PostJson, SendsTheBodyAsJson) {
    const ProxyEnvironment noProxy{};
    HttpTestServer server;
    server.route("/hook", HttpReply::page("", 204));
    const SendOutcome sent = postJson(server.url("/hook"), Json);
    EXPECT_TRUE(sent.delivered) << sent.reason;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/hook");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, Json);
}

// Only a 2xx answer is delivered; a redirect is not followed. The reason
// names the status and the server, but neither the address's path (a
// webhook's secret often lives there) nor its credentials.
TEST(PostJson, AnythingButSuccessIsAReasonNamingTheStatus) {
    const ProxyEnvironment noProxy{};
    for (const auto& [reply, delivered, reason] :
         std::vector<std::tuple<HttpReply, bool, std::string>>{
             {HttpReply::page("ok", 200), true, ""},
             {HttpReply::page("", 202), true, ""},
             {HttpReply::page("oops", 500), false, "answered HTTP 500"},
             {HttpReply::page("", 404), false, "answered HTTP 404"},
             {HttpReply::redirect("/elsewhere"), false, "answered HTTP 302"},
         }) {
        HttpTestServer server;
        server.route("/hooks/T0KEN-secret", reply);
        const std::string address =
            "http://hookuser:hookpass@" + server.authority() + "/hooks/T0KEN-secret";
        const SendOutcome sent = postJson(address, Json);
        EXPECT_EQ(sent.delivered, delivered) << sent.reason;
        EXPECT_EQ(server.requestCount(), 1u);
        if (delivered) continue;
        EXPECT_EQ(sent.reason, "webhook http://127.0.0.1:" + std::to_string(server.port()) +
                                   " not delivered: " + reason);
        EXPECT_THAT(sent.reason, Not(HasSubstr("T0KEN")));
        EXPECT_THAT(sent.reason, Not(HasSubstr("hookpass")));
    }
}

// https is verified: the test server's own certificate is trusted through
// the extra authority file and refused without it.
TEST(PostJson, TrustsACertificateOnlyThroughTheAuthorityFile) {
    const ProxyEnvironment noProxy{};
    TempDir dir;
    HttpTestServer server(HttpTestServer::Transport::SelfSignedTls);
    server.route("/hook", HttpReply::page("", 204));
    const auto caFile = dir / "ca.pem";
    std::ofstream(caFile) << server.certificatePem();

    const SendOutcome refused = postJson(server.url("/hook"), Json);
    EXPECT_FALSE(refused.delivered);
    EXPECT_THAT(refused.reason, HasSubstr("certificate is not trusted"));
    EXPECT_EQ(server.requestCount(), 0u);

    const SendOutcome sent = postJson(server.url("/hook"), Json, caFile.string());
    EXPECT_TRUE(sent.delivered) << sent.reason;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, Json);
}

// The webhook is a web address like any partner page: it follows the
// environment's proxy as the fetch does.
TEST(PostJson, GoesThroughTheEnvironmentsProxy) {
    HttpTestServer proxy;
    proxy.fallback([](const HttpRequest&) { return HttpReply::page("", 200); });
    const ProxyEnvironment environment{{"http_proxy", proxy.url("")}};
    const SendOutcome sent = postJson("http://hooks.example.test/in", Json);
    EXPECT_TRUE(sent.delivered) << sent.reason;
    ASSERT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://hooks.example.test/in");
    EXPECT_EQ(proxy.requests()[0].body, Json);
}

// A server that never answers and an address that is not a web address are
// reasons; the first within the limit given.
TEST(PostJson, SilenceAndOtherSchemesAreReasons) {
    const ProxyEnvironment noProxy{};
    HttpTestServer server;
    server.route("/hook", HttpReply::silence());
    const auto started = std::chrono::steady_clock::now();
    const SendOutcome silent = postJson(server.url("/hook"), Json, {}, {300ms, 1s});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(silent.delivered);
    EXPECT_THAT(silent.reason, HasSubstr("no answer in time"));

    for (const char* address : {"ftp://127.0.0.1/hook", "", "hooks.example.test/in"}) {
        const SendOutcome sent = postJson(address, Json);
        EXPECT_FALSE(sent.delivered);
        EXPECT_EQ(sent.reason,
                  "webhook not sent: the address is not an http:// or https:// address");
    }
}

} // namespace
