/*
 * Turns the host text of a URL into its serialised form by one of three routes. Bracketed text
 * goes to the IPv6 parser and is written back inside brackets. Opaque hosts are checked for
 * forbidden characters and then percent-encoded. All other text is percent-decoded, converted with
 * domain_to_ascii, checked for forbidden characters before and after that conversion, and reparsed
 * as IPv4 when its last label is numeric.
 */
#include "core/url/url_host.hpp"

#include "core/text/utf8.hpp"
#include "core/url/domain_to_ascii.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url_ipv4.hpp"
#include "core/url/url_ipv6.hpp"

namespace zolvane {
namespace {

constexpr std::string_view invalid_character = "invalid domain character";

bool is_forbidden_host_code_point(char c) {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Domains refuse everything hosts refuse, plus every C0 control, '%' and DEL; '%' still passes
    // opaque hosts, which check only the host list.
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (const char c : input)
        if (is_forbidden_host_code_point(c))
            return fail(std::string(invalid_character));
    return percent_encode(input, EncodeSet::c0_control);
}

} // namespace

Result<std::string> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        // The text between the brackets goes to parse_ipv6 and is reserialised, so "[0:0::1]"
        // comes back as "[::1]".
        if (input.back() != ']' || input.size() < 2)
            return fail("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return fail(address.error());
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (opaque)
        return parse_opaque_host(input);
    const std::string domain = decode_utf8_lossy(percent_decode(input));
    // ASCII code points pass domain to ASCII unchanged (UseSTD3ASCIIRules=false), so the
    // forbidden ones are refused here already; libidn2 would also stop reading at a NUL.
    for (const char c : domain)
        if (is_forbidden_domain_code_point(c))
            return fail(std::string(invalid_character));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return ascii;
    // domain_to_ascii can turn non-ASCII input into ASCII characters, so its result is checked as
    // well.
    for (const char c : *ascii)
        if (is_forbidden_domain_code_point(c))
            return fail(std::string(invalid_character));
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address)
            return fail(address.error());
        return serialize_ipv4(*address);
    }
    return ascii;
}

} // namespace zolvane
