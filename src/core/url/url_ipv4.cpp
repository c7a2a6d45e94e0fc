/*
 * Implements the lenient IPv4 host syntax. split_dots cuts text on every dot and keeps empty
 * parts. parse_number reads each part in decimal, octal or hex. ends_in_a_number decides from the
 * last label whether the host parser must treat a domain as an address. parse_ipv4 then combines
 * up to four numbers, with the last one filling all remaining low bytes. serialize_ipv4 writes the
 * four bytes in dotted decimal.
 */
#include "core/url/url_ipv4.hpp"

#include <optional>
#include <vector>

namespace zolvane {
namespace {

constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";

std::vector<std::string_view> split_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = input.find('.', start);
        // When no dot is found, dot - start is huge and substr takes the rest. So "a..b." gives
        // "a", "", "b", "", and "" gives one empty part; the vector is never empty, which keeps
        // back() valid for callers.
        parts.push_back(input.substr(start, dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// One dotted part in decimal, octal ("0" prefix) or hex ("0x" prefix). Values saturate above
// 2^32, which is invalid in every position anyway.
std::optional<std::uint64_t> parse_number(std::string_view input) {
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    // A lone "0" stays decimal because of the size check, while "0x" alone leaves an empty string
    // that reads as 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Hex letters are read for every radix and refused here when they exceed it, so "0x1f" is
        // 31 but "1f" fails.
        if (digit >= radix)
            return std::nullopt;
        value = value * radix + digit;
        // Clamping at 2^33 stops long inputs from wrapping, yet the clamped value still fails
        // every limit parse_ipv4 checks, the largest of which is 2^32.
        if (value > (std::uint64_t{1} << 33))
            value = std::uint64_t{1} << 33;
    }
    return value;
}

} // namespace

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." ends in a number, but a domain that is only empty
    // or "." does not.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // All-digit labels count even when parse_number would reject them, such as "09", so they fail
    // later in parse_ipv4 rather than pass as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // Any other label counts only if it parses: "0x1f" counts, while "0xg" does not and stays a
    // domain.
    return parse_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail(std::string(invalid_ipv4));
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_number(part);
        if (!number)
            return fail(std::string(invalid_ipv4));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail(std::string(invalid_ipv4));
    const std::uint64_t last = numbers.back();
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail(std::string(invalid_ipv4));
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
    return out;
}

} // namespace zolvane
