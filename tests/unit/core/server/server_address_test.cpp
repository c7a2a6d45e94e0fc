#include "core/server/server_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

struct AddressCase {
    const char* name;
    std::string typed;
    bool accepted;
    std::string text; // the origin, or the rejection
};

class NormalizeServerAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(NormalizeServerAddress, Normalizes) {
    const auto origin = normalize_server_address(GetParam().typed);
    ASSERT_EQ(origin.has_value(), GetParam().accepted) << (origin ? *origin : origin.error());
    EXPECT_EQ(origin ? *origin : origin.error(), GetParam().text);
}

AddressCase ok(const char* name, std::string typed, std::string origin) {
    return {name, std::move(typed), true, std::move(origin)};
}
AddressCase refused(const char* name, std::string typed, std::string text) {
    return {name, std::move(typed), false, std::move(text)};
}

const std::string empty = "Enter the address of your Zolvane server.";
const std::string scheme = "The address must start with https:// or http://.";

INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, NormalizeServerAddress,
    testing::Values(
        refused("nothing", "", empty), refused("only_spaces", "    ", empty),
        refused("only_line_breaks_and_tabs", "\r\n\t\n ", empty),
        refused("only_unicode_spaces", "\u00a0\u2003\u3000\u2028", empty),
        ok("surrounding_spaces", "   chat.example.org   ", "https://chat.example.org"),
        ok("surrounding_line_breaks", "\n\r\nchat.example.org\r\n", "https://chat.example.org"),
        ok("surrounding_unicode_spaces", "\u00a0\u3000https://chat.example.org\u2003\u0085",
           "https://chat.example.org"),
        ok("tab_inside_is_dropped_by_the_parser", "chat.exa\tmple.org",
           "https://chat.example.org")),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Scheme, NormalizeServerAddress,
    testing::Values(
        ok("bare_host_gets_https", "chat.example.org", "https://chat.example.org"),
        ok("host_and_port_get_https", "chat.example.org:8443", "https://chat.example.org:8443"),
        ok("localhost_with_port", "localhost:3000", "https://localhost:3000"),
        ok("explicit_http", "http://chat.example.org", "http://chat.example.org"),
        ok("explicit_https", "https://chat.example.org", "https://chat.example.org"),
        ok("capital_scheme_and_host", "HTTPS://Chat.Example.ORG", "https://chat.example.org"),
        ok("capital_http", "HTTP://chat.example.org", "http://chat.example.org"),
        refused("ftp", "ftp://files.example.org", scheme),
        refused("websocket", "wss://chat.example.org", scheme),
        refused("file", "file:///etc/passwd", scheme),
        refused("unknown_scheme", "gopher://chat.example.org", scheme),
        refused("no_scheme_before_separator", "://chat.example.org",
                "Not an address: relative URL without a base"),
        refused("separator_alone", "://", "Not an address: relative URL without a base"),
        refused("word_colon_word", "http:chat.example.org", "Not an address: invalid port number"),
        refused("mailto_like", "mailto:someone", "Not an address: invalid port number"),
        refused("host_colon_word", "localhost:abc", "Not an address: invalid port number"),
        refused("port_too_large", "chat.example.org:65536", "Not an address: invalid port number")),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Parts, NormalizeServerAddress,
    testing::Values(
        ok("path_dropped", "https://chat.example.org/rooms/general", "https://chat.example.org"),
        ok("trailing_slash_dropped", "https://chat.example.org/", "https://chat.example.org"),
        ok("query_and_fragment_dropped", "chat.example.org/?room=1#top",
           "https://chat.example.org"),
        ok("user_and_password_dropped", "https://ann:secret@chat.example.org:8443/x",
           "https://chat.example.org:8443"),
        ok("user_without_scheme_dropped", "ann@chat.example.org", "https://chat.example.org"),
        ok("https_default_port_dropped", "https://chat.example.org:443",
           "https://chat.example.org"),
        ok("http_default_port_dropped", "http://chat.example.org:80/", "http://chat.example.org"),
        ok("bare_host_default_port_dropped", "chat.example.org:443", "https://chat.example.org"),
        ok("http_on_443_kept", "http://chat.example.org:443", "http://chat.example.org:443"),
        ok("https_on_80_kept", "https://chat.example.org:80", "https://chat.example.org:80"),
        ok("leading_zeros_in_port", "chat.example.org:08443", "https://chat.example.org:8443")),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Hosts, NormalizeServerAddress,
    testing::Values(
        ok("ipv4", "127.0.0.1:8080", "https://127.0.0.1:8080"),
        ok("ipv4_normal_form", "http://0x7f.1", "http://127.0.0.1"),
        ok("ipv6_bare", "[::1]:8080", "https://[::1]:8080"),
        ok("ipv6_normal_form", "http://[2001:DB8:0:0::1]/", "http://[2001:db8::1]"),
        ok("international_name", "bücher.example", "https://xn--bcher-kva.example"),
        ok("international_name_capitals", "https://BÜCHER.example:8443/",
           "https://xn--bcher-kva.example:8443"),
        ok("punycode_kept", "https://xn--bcher-kva.example", "https://xn--bcher-kva.example"),
        refused("empty_host", "https://", "Not an address: empty host"),
        refused("empty_host_with_port", "https://:8443", "Not an address: empty host"),
        refused("space_in_host", "https://chat example.org",
                "Not an address: invalid domain character"),
        refused("bad_ipv4", "https://999.1.1.1", "Not an address: invalid IPv4 address"),
        refused("bad_ipv6", "[::1", "Not an address: invalid IPv6 address"),
        refused("bad_international_name", "https://xn--a.example",
                "Not an address: invalid international domain name")),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zolvane
