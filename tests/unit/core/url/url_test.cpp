// The URL parser's failure reasons, its views of a parsed URL and origin comparison.

#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

struct FailureCase {
    std::string input;
    std::string reason;
};

TEST(Url, EachFailureHasItsReason) {
    const FailureCase cases[] = {
        {"https://", "empty host"},
        {"http://user@/", "empty host"},
        {"http://:80/", "empty host"},
        {"https://user:pass@", "empty host"},
        {"http://xn--a.com/", "invalid international domain name"},
        {"http://\xE2\x80\x8D.example/", "invalid international domain name"},
        {"http://%C2%AD/", "invalid international domain name"},
        {"http://\xEF\xBD\x98\xEF\xBD\x8E--1ug.example/", "invalid international domain name"},
        {"http://" + std::string(70, 'a') + "\xEF\xBF\xBD.com/",
         "invalid international domain name"},
        {"http://" + std::string(70, 'a') + "\xCC\x81\xE2\x80\x8D.com/",
         "invalid international domain name"},
        {"http://\xEF\xBF\xBD.com/", "invalid international domain name"},
        {"https://example.com:65536/", "invalid port number"},
        {"https://example.com:8a/", "invalid port number"},
        {"https://localhost:abc", "invalid port number"},
        {"http://example.com:4294967377/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://0x100000000/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://foo.09/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3]/", "invalid IPv6 address"},
        {"http://[::1]x/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://[::1.2.3.256]/", "invalid IPv6 address"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://a<b/", "invalid domain character"},
        {"http://a%25b/", "invalid domain character"},
        {"http://a%00b/", "invalid domain character"},
        {"http://\xC3\xBC%00/", "invalid domain character"},
        {"http://\xC3\xBC<x/", "invalid domain character"},
        {"http://\xC3\xBC\xEF\xBC\x9Cx/", "invalid domain character"},
        {"sc://a b/", "invalid domain character"},
        {"sc://a|b/", "invalid domain character"},
        {"example.com", "relative URL without a base"},
        {"://example.com", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"/path", "relative URL without a base"},
    };
    for (const auto& [input, reason] : cases) {
        const auto url = Url::parse(input);
        ASSERT_FALSE(url.has_value()) << input << " parsed as " << url->href();
        EXPECT_EQ(url.error(), reason) << input;
    }
}

TEST(Url, RelativeInputNeedsABaseWithAHierarchicalPath) {
    const auto base = Url::parse("data:text/plain,hi");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(Url::parse("x", &*base).error(), "relative URL without a base");
    const auto with_fragment = Url::parse("#frag", &*base);
    ASSERT_TRUE(with_fragment.has_value());
    EXPECT_EQ(with_fragment->href(), "data:text/plain,hi#frag");
}

TEST(Url, ViewsOfAParsedUrl) {
    const auto url = Url::parse("  HTTPS://User:Pa%20ss@EXAMPLE.com:8443/a/./b/../c?q=1 2#fr ag\n");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://User:Pa%20ss@example.com:8443/a/c?q=1%202#fr%20ag");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "User");
    EXPECT_EQ(url->password(), "Pa%20ss");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->hostname(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->host_and_port(), "example.com:8443");
    EXPECT_EQ(url->path(), "/a/c");
    EXPECT_EQ(url->query(), "q=1%202");
    EXPECT_EQ(url->search(), "?q=1%202");
    EXPECT_EQ(url->fragment(), "fr%20ag");
    EXPECT_EQ(url->hash(), "#fr%20ag");
    EXPECT_FALSE(url->has_opaque_path());
    EXPECT_TRUE(url->is_special());
}

TEST(Url, HostForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://017700000001/", "127.0.0.1"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
        {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
        {"http://B\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"http://\xE2\x98\x83.net/", "xn--n3h.net"},
        {"http://fa\xC3\x9F.de/", "xn--fa-hia.de"},
        {"http://ab--c.\xC3\xBC/", "ab--c.xn--tda"},
        {"http://\xEF\xBC\xA1\xEF\xBC\xA2.com/", "ab.com"},
        {"sc://H%C3%BCst/", "H%C3%BCst"},
        // Symbols, "+", hyphens anywhere and middle dots are valid in labels here.
        {"http://a+\xC3\xBC/", "xn--a+-yka"},
        {"http://a\xEF\xBC\x8B\xC3\xBC/", "xn--a+-yka"},
        {"http://ab--\xC3\xBC/", "xn--ab---3ra"},
        {"http://\xC3\xBC-/", "xn----dha"},
        {"http://a\xC2\xB7"
         "b/",
         "xn--ab-0ea"},
        {"http://a\xE3\x83\xBB/", "xn--a-iju"},
        {"http://xn--n3h.net/", "xn--n3h.net"},
        // Labels longer than 63 bytes as A-labels are kept.
        {"http://" + std::string(40, 'A') + "-\xC3\xBC-" + std::string(30, 'b') + "\xC3\x9F/",
         "xn--" + std::string(40, 'a') + "--" + std::string(30, 'b') + "-hzf82s"},
        {"http://-" + std::string(70, '1') + "\xE2\x98\x83.x/",
         "xn---" + std::string(70, '1') + "-1q87c.x"},
        {"file://localhost/etc", ""},
    };
    for (const auto& [input, host] : cases) {
        const auto url = Url::parse(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error();
        EXPECT_EQ(url->hostname(), host) << input;
    }
}

TEST(Url, InvalidUtf8BecomesTheReplacementCharacter) {
    const auto url = Url::parse("http://example.com/a\xFF"
                                "b?\xC3");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "http://example.com/a%EF%BF%BDb?%EF%BF%BD");
}

TEST(Url, WindowsDriveLettersInFileUrls) {
    const auto base = Url::parse("file:///C:/dir/file");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(Url::parse("/x", &*base)->href(), "file:///C:/x");
    EXPECT_EQ(Url::parse("../../..", &*base)->href(), "file:///C:/");
    EXPECT_EQ(Url::parse("file:c|/y")->href(), "file:///c:/y");
}

TEST(Url, DotSegmentsIncludingEncodedOnes) {
    EXPECT_EQ(Url::parse("http://h/a/%2e%2E/b/%2e/c")->path(), "/b/c");
    EXPECT_EQ(Url::parse("http://h/a/.%2e")->path(), "/");
    EXPECT_EQ(Url::parse("sc:/a/../..//b")->href(), "sc:/.//b");
}

TEST(Url, DefaultPorts) {
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("ws"), 80);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("file"), std::nullopt);
    EXPECT_EQ(default_port("sc"), std::nullopt);
    EXPECT_EQ(Url::parse("https://h:443/")->port(), std::nullopt);
    EXPECT_EQ(Url::parse("https://h:0080/")->port(), 80);
}

Origin origin_of(const std::string& input) {
    const auto url = Url::parse(input);
    EXPECT_TRUE(url.has_value()) << input;
    return url ? url->origin() : Origin{};
}

struct OriginPair {
    std::string a;
    std::string b;
    bool same;
};

TEST(Origin, Equality) {
    const OriginPair cases[] = {
        {"https://example.com:443/a", "https://example.com/b", true},
        {"HTTP://EXAMPLE.com:80", "http://example.com/", true},
        {"https://user:pw@example.com/?q#f", "https://example.com", true},
        {"http://example.com/", "https://example.com/", false},
        {"http://example.com/", "http://example.com:8080/", false},
        {"http://example.com/", "http://www.example.com/", false},
        {"ws://example.com/", "http://example.com/", false},
        {"blob:https://example.com:8443/id", "https://example.com:8443/", true},
        {"http://[::1]:8080/", "http://[0::1]:8080/x", true},
        {"data:text/plain,hi", "data:text/plain,hi", false},
        {"file:///tmp/a", "file:///tmp/a", false},
        {"sc://host/", "sc://host/", false},
        {"blob:data:text/plain,hi", "blob:data:text/plain,hi", false},
    };
    for (const auto& [a, b, same] : cases)
        EXPECT_EQ(same_origin(origin_of(a), origin_of(b)), same) << a << " vs " << b;
}

TEST(Origin, OpaqueEqualsNothingNotEvenItself) {
    const Origin origin = origin_of("data:text/plain,hi");
    EXPECT_TRUE(origin.opaque);
    EXPECT_FALSE(same_origin(origin, origin));
    EXPECT_EQ(origin.serialize(), "null");
}

TEST(Origin, Serialisation) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://Example.com:443/x?y#z", "https://example.com"},
        {"http://example.com:8080/", "http://example.com:8080"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"ftp://host:21/file", "ftp://host"},
        {"wss://host:444/", "wss://host:444"},
        {"blob:http://host/uuid", "http://host"},
        {"blob:ftp://host/uuid", "null"},
        {"javascript:alert(1)", "null"},
        {"file:///etc/passwd", "null"},
    };
    for (const auto& [input, origin] : cases)
        EXPECT_EQ(origin_of(input).serialize(), origin) << input;
}

} // namespace
} // namespace zolvane
