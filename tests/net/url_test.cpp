// Addresses as the URL standard reads them, and the comparisons the audit and
// the store make with them.
#include "net/url.h"

#include <gtest/gtest.h>

namespace {

using namespace lm::net;

TEST(Url, ParsesAndResolvesAsBrowsersDo) {
    const auto base = parseUrl("http://partner.example/dir/page.html?q#f");
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        const char* href; // empty: no address
    } cases[] = {
        {"HTTP://Example.COM", "http://example.com/"},
        {" \thttp://a.example/x\n/y ", "http://a.example/x/y"},
        {"http://a.example\\b\\c", "http://a.example/b/c"},
        {"\\\\a.example\\b", "http://a.example/b"},
        {"http://u:p@a.example:80/", "http://u:p@a.example/"},
        {"https://a.example:443/", "https://a.example/"},
        {"http://a.example:8080", "http://a.example:8080/"},
        {"http://a.example:99999/", ""},
        {"http://a.example:8x/", ""},
        {"http://evil.example\\@a.example/", "http://evil.example/@a.example/"},
        {"http://a%2Eexample/", "http://a.example/"},
        {"http://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/",
         "http://xn--fsqu00a.xn--0zwm56d/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://1.2.3.256/", ""},
        {"http://[::1]:81/", "http://[::1]:81/"},
        {"http://a b.example/", ""},
        {"http:///", ""},
        {"../up", "http://partner.example/up"},
        {"./a/../b/%2e/c", "http://partner.example/dir/b/c"},
        {"?x", "http://partner.example/dir/page.html?x"},
        {"#g", "http://partner.example/dir/page.html?q#g"},
        {"", "http://partner.example/dir/page.html?q"},
        {"http:x", "http://partner.example/dir/x"},
        {"https:other.example", "https://other.example/"},
        {"/\xE5\x8D\x9A \"x\"?a b#c d", "http://partner.example/%E5%8D%9A%20%22x%22?a%20b#c%20d"},
        {"mailto:me@a.example", "mailto:me@a.example"},
    };
    for (const auto& c : cases) {
        const auto url = parseUrl(c.input, &*base);
        if (*c.href == '\0')
            EXPECT_FALSE(url) << c.input << " gave " << url->href();
        else if (!url)
            ADD_FAILURE() << c.input << " gave nothing";
        else
            EXPECT_EQ(url->href(), c.href) << c.input;
    }
    EXPECT_FALSE(parseUrl("relative"));
}

TEST(Url, HostsAndPathsCompareAsTheAuditNeeds) {
    EXPECT_EQ(comparableHost("www.a.example."), "a.example");
    EXPECT_EQ(comparableHost("www.www.a.example"), "www.a.example");
    EXPECT_TRUE(pathWithin("/blog", "/blog"));
    EXPECT_TRUE(pathWithin("/blog/x", "/blog/"));
    EXPECT_TRUE(pathWithin("/blog", "/blog/"));
    EXPECT_FALSE(pathWithin("/blogspam", "/blog"));
    EXPECT_TRUE(pathWithin("/%E5%8D%9A/x", "/\xE5\x8D\x9A"));
    EXPECT_TRUE(pathWithin("/anything", ""));
    EXPECT_TRUE(pathWithin("/anything", "/"));
}

TEST(Url, CredentialsLeaveEveryOtherByteAsWritten) {
    EXPECT_EQ(withoutCredentials("http://me:pw@a.example/%zz\xB2\xE2"),
              "http://a.example/%zz\xB2\xE2");
    EXPECT_EQ(withoutCredentials("HTTPS://me@a.example"), "HTTPS://a.example");
    EXPECT_EQ(withoutCredentials("http://a.example\\x@y/"), "http://a.example\\x@y/");
    EXPECT_EQ(withoutCredentials("http://a.example/?to=me@b"), "http://a.example/?to=me@b");
    EXPECT_EQ(withoutCredentials("mailto:me@a.example"), "mailto:me@a.example");
    EXPECT_EQ(withoutCredentials("a.example"), "a.example");
}

// Proxy settings and the addresses libcurl writes out: any scheme or none,
// and the authority ends at the first "/".
TEST(Url, CredentialsLeaveAddressesAsCurlReadsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://me:pw@proxy.example:3128", "http://proxy.example:3128"},
        {"me:pw@proxy.example:3128", "proxy.example:3128"},
        {"socks5h://me@proxy.example:1080", "socks5h://proxy.example:1080"},
        {"http://me:pw@a.example:81/x@y?to=me@b", "http://a.example:81/x@y?to=me@b"},
        {"http://a.example/?to=me@b", "http://a.example/?to=me@b"},
        {"proxy.example:3128", "proxy.example:3128"},
    };
    for (const auto& [address, cleaned] : cases)
        EXPECT_EQ(withoutCredentialsAsCurlReads(address), cleaned) << address;
}

} // namespace
