// The proxy a request goes through, chosen from the environment: by the
// table of variables, and the no_proxy list against the curl tool itself.
#include "net/proxy.h"

#include "tests/net/proxy_environment.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lm::net;
using namespace lm::testsupport;

namespace {

TEST(Proxy, EnvironmentChoosesItAsCurlDoes) {
    const std::string P = "http://proxy.example:3128";
    const struct {
        std::vector<std::pair<const char*, std::string>> environment;
        const char* address;
        std::string proxy;
    } cases[] = {
        {.environment = {}, .address = "http://h.example/", .proxy = ""},
        {.environment = {{"http_proxy", P}}, .address = "http://h.example/", .proxy = P},
        {.environment = {{"HTTP_PROXY", P}}, .address = "http://h.example/", .proxy = P},
        {.environment = {{"http_proxy", P}, {"HTTP_PROXY", "http://upper:1"}},
         .address = "http://h.example/",
         .proxy = P},
        {.environment = {{"http_proxy", P}}, .address = "https://h.example/", .proxy = ""},
        {.environment = {{"HTTPS_PROXY", P}}, .address = "https://h.example/", .proxy = P},
        {.environment = {{"ALL_PROXY", P}}, .address = "https://h.example/", .proxy = P},
        {.environment = {{"all_proxy", P}, {"https_proxy", "http://s:1"}},
         .address = "https://h.example/",
         .proxy = "http://s:1"},
        {.environment = {{"http_proxy", P}, {"no_proxy", "*"}},
         .address = "http://h.example/",
         .proxy = ""},
        {.environment = {{"http_proxy", P}, {"no_proxy", "a.example, h.example"}},
         .address = "http://h.example/",
         .proxy = ""},
        {.environment = {{"http_proxy", P}, {"NO_PROXY", "example"}},
         .address = "http://www.h.example/",
         .proxy = ""},
        {.environment = {{"http_proxy", P}, {"no_proxy", ".h.example"}},
         .address = "http://h.example/",
         .proxy = ""},
        {.environment = {{"http_proxy", P}, {"no_proxy", "h.example"}},
         .address = "http://oh.example/",
         .proxy = P},
        {.environment = {{"http_proxy", P}, {"no_proxy", "10.0.0.0/8"}},
         .address = "http://10.1.2.3:8080/",
         .proxy = ""},
        {.environment = {{"http_proxy", P}, {"no_proxy", "10.0.0.0/8"}},
         .address = "http://11.0.0.1/",
         .proxy = P},
        {.environment = {{"http_proxy", P}, {"no_proxy", "0.0.1"}},
         .address = "http://127.0.0.1/",
         .proxy = P},
        {.environment = {{"http_proxy", P}, {"no_proxy", "::1"}},
         .address = "http://[::1]:8080/",
         .proxy = ""},
    };
    for (const auto& c : cases) {
        std::string trace = c.address;
        for (const auto& [name, value] : c.environment)
            trace += std::string(" ") + name + "=" + value;
        SCOPED_TRACE(trace);
        ProxyEnvironment environment({});
        for (const auto& [name, value] : c.environment)
            ::setenv(name, value.c_str(), 1);
        EXPECT_EQ(proxyFor(c.address), c.proxy);
    }
}

// How /usr/bin/curl reached a loopback address with `noProxy` in its
// environment and the test server as its proxy: true when it went direct.
// A direct request reaches the server in origin form, or fails to connect
// where nothing listens (127.0.0.2, [::1]); through the proxy the request
// line carries the whole address. Nothing when curl did neither.
std::optional<bool> curlGoesDirect(HttpTestServer& server, const std::string& noProxy,
                                   const std::string& address, const std::string& name) {
    const std::string port = std::to_string(server.port());
    std::vector<std::string> arguments = {"/usr/bin/curl", "-q",         "-s", "-o",
                                          "/dev/null",     "--max-time", "10"};
    if (!name.empty()) {
        arguments.push_back("--resolve");
        arguments.push_back(name + ":" + port + ":127.0.0.1");
    }
    arguments.push_back(address);
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "http_proxy=http://127.0.0.1:" + port, "no_proxy=" + noProxy};
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    server.clearRequests();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {};
    const std::vector<HttpRequest> requests = server.requests();
    if (requests.size() == 1) return !requests[0].target.starts_with("http://");
    constexpr int CouldNotConnect = 7;
    if (requests.empty() && WEXITSTATUS(status) == CouldNotConnect) return true;
    return {};
}

// no_proxy read as the curl tool of this system reads it: for each list
// and loopback host, the program goes direct exactly where curl does, and
// where the table says (the table records what Debian's curl 7.88 does, so
// that a newer curl that reads the list otherwise shows here).
TEST(Proxy, NoProxyListIsReadAsCurlReadsIt) {
    if (::access("/usr/bin/curl", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/curl is not installed: no_proxy cannot be compared with curl";
    HttpTestServer server;
    server.fallback([](const HttpRequest&) { return HttpReply::page("answered"); });
    const std::string port = std::to_string(server.port());
    const struct {
        std::string noProxy;
        std::string host;
        bool direct;
    } cases[] = {
        // Blanks separate entries as commas do; both may come in runs.
        {.noProxy = "example.org 127.0.0.1", .host = "127.0.0.1", .direct = true},
        {.noProxy = "example.org 127.0.0.1", .host = "example.org", .direct = true},
        {.noProxy = "example.org,\t127.0.0.1", .host = "127.0.0.1", .direct = true},
        {.noProxy = ",,, example.org ,, ", .host = "example.org", .direct = true},
        {.noProxy = "example.org;127.0.0.1", .host = "127.0.0.1", .direct = false},
        {.noProxy = "", .host = "example.org", .direct = false},
        // "*" counts only as the whole list.
        {.noProxy = "*", .host = "example.org", .direct = true},
        {.noProxy = "*", .host = "127.0.0.2", .direct = true},
        {.noProxy = "*", .host = "[::1]", .direct = true},
        {.noProxy = "*,example.net", .host = "example.org", .direct = false},
        {.noProxy = " *", .host = "example.org", .direct = false},
        // Names: the host itself or a domain it lies in, without case; one
        // leading and one final dot are not part of the entry.
        {.noProxy = "example.org", .host = "www.example.org", .direct = true},
        {.noProxy = "example.org", .host = "notexample.org", .direct = false},
        {.noProxy = "org", .host = "example.org", .direct = true},
        {.noProxy = "rg", .host = "example.org", .direct = false},
        {.noProxy = "EXAMPLE.ORG", .host = "Example.org", .direct = true},
        {.noProxy = ".example.org", .host = "example.org", .direct = true},
        {.noProxy = "..example.org", .host = "example.org", .direct = false},
        {.noProxy = "example.org.", .host = "example.org", .direct = true},
        {.noProxy = "example.org..", .host = "example.org", .direct = false},
        {.noProxy = "example.org", .host = "example.org.", .direct = true},
        {.noProxy = "localhost", .host = "127.0.0.1", .direct = false},
        // A port in an entry: never a match.
        {.noProxy = "example.org:" + port, .host = "example.org", .direct = false},
        {.noProxy = "127.0.0.1:" + port, .host = "127.0.0.1", .direct = false},
        // IPv4 addresses and networks.
        {.noProxy = "127.0.0.1", .host = "127.1", .direct = true},
        {.noProxy = "127.0.0.0/8", .host = "127.0.0.1", .direct = true},
        {.noProxy = "127.0.0.2/30", .host = "127.0.0.1", .direct = true},
        {.noProxy = "127.0.0.2/31", .host = "127.0.0.1", .direct = false},
        {.noProxy = "127.0.0.0/0", .host = "127.0.0.1", .direct = false},
        {.noProxy = "127.0.0.1/", .host = "127.0.0.1", .direct = true},
        {.noProxy = "127.0.0.1/33", .host = "127.0.0.1", .direct = false},
        {.noProxy = "127.0.0.1/8x", .host = "127.0.0.1", .direct = true},
        {.noProxy = "127.0.0.1.", .host = "127.0.0.1", .direct = false},
        {.noProxy = "127.1", .host = "127.0.0.1", .direct = false},
        {.noProxy = "::ffff:127.0.0.1", .host = "127.0.0.1", .direct = false},
        // IPv6 addresses: compared as written out, compressed.
        {.noProxy = "::1", .host = "[::1]", .direct = true},
        {.noProxy = "::1", .host = "[0:0::1]", .direct = true},
        {.noProxy = "[::1]", .host = "[::1]", .direct = false},
        {.noProxy = "0:0:0:0:0:0:0:1", .host = "[::1]", .direct = false},
        {.noProxy = "::1/128", .host = "[::1]", .direct = false},
    };
    for (const auto& c : cases) {
        const std::string address = "http://" + c.host + ":" + port + "/";
        SCOPED_TRACE("no_proxy=\"" + c.noProxy + "\" " + address);
        const bool named = c.host.find_first_not_of("0123456789.") != std::string::npos &&
                           !c.host.starts_with('[');
        const std::optional<bool> curl =
            curlGoesDirect(server, c.noProxy, address, named ? c.host : "");
        ASSERT_TRUE(curl.has_value()) << "curl neither went direct nor through the proxy";
        EXPECT_EQ(*curl, c.direct) << "curl reads this list otherwise than the table says";
        ProxyEnvironment environment(
            {{"http_proxy", "http://127.0.0.1:" + port}, {"no_proxy", c.noProxy}});
        EXPECT_EQ(proxyFor(address).empty(), *curl);
    }
}

} // namespace
