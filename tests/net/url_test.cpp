// Addresses as the URL standard reads them, and the comparisons the audit and
// the store make with them.
#include "net/url.h"

#include <gtest/gtest.h>

namespace {

using namespace lm::net;

// Each input is parsed against one base address, so relative inputs resolve against it. The table
// covers several cases: tabs and newlines inside the input are dropped and surrounding blanks
// trimmed, backslashes act as slashes in http, default ports vanish, and out-of-range or
// non-numeric ports fail. A backslash before "@" ends the host, so "evil.example" stays the host
// rather than being taken as a user name.
TEST(Url, ParsesAndResolvesAsBrowsersDo) {
    // The base carries both a query and a fragment so the relative cases show what each keeps:
    // "?x" replaces the query and drops the fragment, "#g" keeps the query, and "" keeps all but
    // the fragment.
    const auto base = parseUrl("http://partner.example/dir/page.html?q#f");
    // Asserted, not expected, because the loop dereferences base and must not run on an empty
    // result.
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        // Only the first character is tested, so "" marks a case that must yield no address at
        // all.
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
        // The streamed message is built only when the expectation fails, that is, when url holds a
        // value, so url->href() is never reached on an empty result.
        if (*c.href == '\0')
            EXPECT_FALSE(url) << c.input << " gave " << url->href();
        else if (!url)
            ADD_FAILURE() << c.input << " gave nothing";
        else
            EXPECT_EQ(url->href(), c.href) << c.input;
    }
    // With no base, a schemeless relative input has nothing to resolve against and gives no
    // address.
    EXPECT_FALSE(parseUrl("relative"));
}

// Hosts and ports as the URL standard's test data has them: IPv4 in its
// number forms, IPv6 parsed, validated and written out compressed in lower
// case, domains mapped by UTS #46 as browsers map them (hyphens not
// checked, "xn--" labels decoded and validated), the code points no host
// may hold, and ports from 0 to 65535.
TEST(Url, HostsAndPortsAsTheUrlStandardReadsThem) {
    // Hosts come back in their written-out form: IPv4 as four decimal parts, IPv6 in brackets,
    // compressed and lower case, and domains in ASCII with "xn--" labels.
    const struct {
        const char* input;
        const char* host; // empty: no address
        // -1 means the address keeps no port. That covers no port, an empty one ("f:/c"), or the
        // scheme's default: "f:00000000000000000000080" reads as 80 for http and is dropped.
        // "f:00000000000000" keeps 0, since leading zeros are allowed and 0 is no default.
        int port = -1;
    } cases[] = {
        // IPv4
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://192.0x00A80001/", "192.168.0.1"},
        {"http://0Xc0.0250.01/", "192.168.0.1"},
        {"http://%30%78%63%30%2e%30%32%35%30.01/", "192.168.0.1"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://0x.0x.0/", "0.0.0.0"},
        {"http://1.2.3.4./", "1.2.3.4"},
        {"http://4294967296/", ""},
        {"http://0xffffffff1/", ""},
        {"http://256.256.256.256/", ""},
        {"http://1.2.3.4.5/", ""},
        {"http://1.2.3.09/", ""},
        {"http://0..0x300/", ""},
        {"http://foo.0x4/", ""},
        {"http://foo.09/", ""},
        {"http://a.b.c.0x1g/", "a.b.c.0x1g"},
        // fullwidth "0Xc0.0250.01": mapped first, then read as IPv4
        {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90"
         "\xEF\xBC\x92\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91/",
         "192.168.0.1"},
        // IPv6
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[0:0::1]/", "[::1]"},
        {"http://[1:0::]/", "[1::]"},
        {"http://[::]/", "[::]"},
        {"http://[ABCD:EF01::1]/", "[abcd:ef01::1]"},
        {"http://[0:1:0:1:0:1:0:1]/", "[0:1:0:1:0:1:0:1]"},
        {"http://[1:0:0:2::3:0]/", "[1::2:0:0:3:0]"},
        {"http://[2001:db8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
        {"http://[0001:0db8::0001]/", "[1:db8::1]"},
        {"http://[::127.0.0.1]/", "[::7f00:1]"},
        {"http://[0:0:0:0:0:0:13.1.68.3]/", "[::d01:4403]"},
        {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
        {"http://[1:2:3:4:5:6:1.2.3.4]/", "[1:2:3:4:5:6:102:304]"},
        {"http://[1:2:3:4:5:6:7::]/", "[1:2:3:4:5:6:7:0]"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "[::1]", 8080},
        {"http://[1:2:3:4:5:6:7:8:9]/", ""},
        {"http://[1::2::3]/", ""},
        {"http://[:1]/", ""},
        {"http://[1:]/", ""},
        {"http://[12345::]/", ""},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", ""},
        {"http://[::1.2.3.]/", ""},
        {"http://[::1.2.]/", ""},
        {"http://[::1.]/", ""},
        {"http://[::1.2.3.4.5]/", ""},
        {"http://[::1.2.3.256]/", ""},
        {"http://[::01.2.3.4]/", ""},
        {"http://[::1.2.3.0x4]/", ""},
        {"http://[::%31]/", ""},
        {"http://[::1/", ""},
        {"http://[::1]x/", ""},
        {"http://[www.example.com]/", ""},
        {"http://[]/", ""},
        // Domains: UTS #46, non-transitional, hyphens not checked
        {"http://ExAmPlE.CoM/", "example.com"},
        {"http://\xEF\xBC\xA7\xEF\xBC\xAF.com/", "go.com"},             // fullwidth GO
        {"http://fa\xC3\x9F.ExAmPlE/", "xn--fa-hia.example"},           // faß
        {"http://ab--c.\xE4\xB8\xAD\xE5\x9B\xBD/", "ab--c.xn--fiqs8s"}, // ab--c.中国
        {"http://-x.\xE4\xB8\xAD\xE5\x9B\xBD/", "-x.xn--fiqs8s"},       // -x.中国
        {"http://x-.\xE4\xB8\xAD\xE5\x9B\xBD/", "x-.xn--fiqs8s"},
        {"http://ab--c/", "ab--c"},
        {"http://a\xC2\xAD"
         "b/",
         "ab"}, // soft hyphen
        {"http://a..b/", "a..b"},
        {"http://xn--nxa.xn--nxa/", "xn--nxa.xn--nxa"},
        {"http://XN--FIQS8S/", "xn--fiqs8s"},
        {"http://xn--zca.de/", "xn--zca.de"},
        {"http://xn--zz.com/", ""},
        {"http://XN--ZZ.com/", ""},
        {"http://a.xn--zz/", ""},
        {"http://xn--/", ""},
        {"http://xn--a/", ""},
        {"http://xn--a.xn--nxa/", ""},
        {"http://a.b.c.xn--pokxncvks/", ""},
        {"http://10.0.0.xn--pokxncvks/", ""},
        {"http://\xC2\xAD/", ""}, // maps to nothing
        {"http://a\xE2\x80\x8C"
         "b/",
         ""},                      // ZWNJ out of context
        {"http://a\xD7\x90/", ""}, // bidi: a + Hebrew alef
        {"http://\xFF.com/", ""},  // not UTF-8
        {"http://%C3.com/", ""},
        // Code points no host may hold, also percent-encoded
        {"http://a<b/", ""},
        {"http://a>b/", ""},
        {"http://a^b/", ""},
        {"http://a|b/", ""},
        {"http://a%3Cb/", ""},
        {"http://a%20b/", ""},
        {"http://a%00b/", ""},
        {"http://a%25b/", ""},
        {"http://a%7Fb/", ""},
        {"http://%EF%BC%85%EF%BC%94%EF%BC%91.com/", ""}, // fullwidth "%41"
        {"http://ex\nample.com/", "example.com"},
        {"http://!$&'()*+,-.;=_`{}~/", "!$&'()*+,-.;=_`{}~"},
        // Ports
        {"http://f:00000000000000/c", "f", 0},
        {"http://f:00000000000000000000080/c", "f"},
        {"http://f:65535/c", "f", 65535},
        {"http://f:65536/c", ""},
        {"http://f:999999/c", ""},
        {"http://f:b/c", ""},
        {"http://f: /c", ""},
        {"http://f:-1/c", ""},
        {"http://f:\n/c", "f"},
        {"http://f:/c", "f"},
        {"https://f:443/c", "f"},
        {"http://:80/", ""},
    };
    for (const auto& c : cases) {
        const auto url = parseUrl(c.input);
        // As in the test above, an empty expected host means parsing must fail, and href() is only
        // read when it did not.
        if (*c.host == '\0') {
            EXPECT_FALSE(url) << c.input << " gave " << url->href();
        } else if (!url) {
            ADD_FAILURE() << c.input << " gave nothing";
        } else {
            // The host field is compared as written out, so an IPv6 host includes its brackets, as
            // in "[::1]".
            EXPECT_EQ(url->host, c.host) << c.input;
            EXPECT_EQ(url->port, c.port) << c.input;
        }
    }
}

TEST(Url, HostsAndPathsCompareAsTheAuditNeeds) {
    EXPECT_EQ(comparableHost("www.a.example."), "a.example");
    EXPECT_EQ(comparableHost("www.www.a.example"), "www.a.example");
    EXPECT_TRUE(pathWithin("/blog", "/blog"));
    EXPECT_TRUE(pathWithin("/blog/x", "/blog/"));
    EXPECT_TRUE(pathWithin("/blog", "/blog/"));
    EXPECT_FALSE(pathWithin("/blogspam", "/blog"));
    // The prefix written as raw UTF-8 bytes matches a path holding the same bytes percent-encoded,
    // so the two forms are compared after decoding or encoding to one form.
    EXPECT_TRUE(pathWithin("/%E5%8D%9A/x", "/\xE5\x8D\x9A"));
    EXPECT_TRUE(pathWithin("/anything", ""));
    EXPECT_TRUE(pathWithin("/anything", "/"));
}

// Only the user name and password are removed. Invalid escapes, non-UTF-8 bytes and the scheme's
// case stay as written.
TEST(Url, CredentialsLeaveEveryOtherByteAsWritten) {
    EXPECT_EQ(withoutCredentials("http://me:pw@a.example/%zz\xB2\xE2"),
              "http://a.example/%zz\xB2\xE2");
    EXPECT_EQ(withoutCredentials("HTTPS://me@a.example"), "HTTPS://a.example");
    // The backslash ends the authority, so the later "@" is not a credential separator and nothing
    // is removed.
    EXPECT_EQ(withoutCredentials("http://a.example\\x@y/"), "http://a.example\\x@y/");
    EXPECT_EQ(withoutCredentials("http://a.example/?to=me@b"), "http://a.example/?to=me@b");
    // A scheme without an authority, like mailto, keeps its "@" part.
    EXPECT_EQ(withoutCredentials("mailto:me@a.example"), "mailto:me@a.example");
    // Without a scheme the input is left alone here, unlike the curl reading below.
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
    // Each pair is input and expected result; the input is streamed so a failure names its case.
    for (const auto& [address, cleaned] : cases)
        EXPECT_EQ(withoutCredentialsAsCurlReads(address), cleaned) << address;
}

} // namespace
