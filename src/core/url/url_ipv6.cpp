/*
 * Parses and serialises IPv6 host text by the WHATWG URL algorithm. parse_ipv6 walks the text with
 * a pointer and fills eight 16-bit pieces from hex groups of up to four digits. It remembers where
 * a "::" sits and switches to dotted decimal for an IPv4 tail, which fills two pieces. Once the
 * walk ends, the pieces written after the "::" are moved to the end of the array, so the zeros the
 * "::" stands for lie in between. serialize_ipv6 finds the longest run of zero pieces and writes
 * the others in lower-case hex around it.
 */
#include "core/url/url_ipv6.hpp"

#include "core/url/percent_encoding.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace zolvane {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

Result<Ipv6Address> parse_ipv6(std::string_view input) {
    const auto invalid = [] {
        return fail("invalid IPv6 address");
    };
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // at() yields NUL past the end, so lookahead such as at(pointer + 1) never reads outside the
    // text.
    const auto at = [&](std::size_t i) {
        return i < input.size() ? input[i] : '\0';
    };
    const auto at_end = [&] {
        return pointer >= input.size();
    };

    // A leading colon must be part of "::". After this, compress and piece_index are both 1, so
    // the first group lands in piece 1.
    if (at(pointer) == ':' && !at_end()) {
        if (at(pointer + 1) != ':' || pointer + 1 >= input.size())
            return invalid();
        pointer += 2;
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8)
            return invalid();
        // A colon seen here is the second of a "::", because the first was consumed after the
        // previous group; a second "::" therefore fails.
        if (input[pointer] == ':') {
            if (compress)
                return invalid();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read. A fifth digit leaves the pointer on a character that
        // is neither '.', ':' nor the end, which is refused below.
        while (length < 4 && !at_end() && hex_value(input[pointer]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(input[pointer]));
            ++pointer;
            ++length;
        }
        if (!at_end() && input[pointer] == '.') {
            if (length == 0)
                return invalid();
            // The digits just read were the first decimal octet, not hex, so the pointer rewinds
            // over them. The IPv4 tail needs two free pieces, which is why piece_index may be at
            // most 6.
            pointer -= length;
            if (piece_index > 6)
                return invalid();
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> piece;
                if (numbers_seen > 0) {
                    if (input[pointer] == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid();
                }
                if (at_end() || !is_digit(input[pointer]))
                    return invalid();
                while (!at_end() && is_digit(input[pointer])) {
                    const auto number = static_cast<unsigned>(input[pointer] - '0');
                    // A number that starts with 0 may not have more digits, so "01" fails; every
                    // octet must stay at most 255.
                    if (!piece)
                        piece = number;
                    else if (*piece == 0)
                        return invalid();
                    else
                        piece = *piece * 10 + number;
                    if (*piece > 255)
                        return invalid();
                    ++pointer;
                }
                // Two octets make one piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The piece index
                // moves on after the second and fourth octets.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid();
            break;
        }
        // A colon after a group must be followed by more input, so a trailing single colon, as in
        // "1::2:", fails.
        if (!at_end() && input[pointer] == ':') {
            ++pointer;
            if (at_end())
                return invalid();
        } else if (!at_end()) {
            return invalid();
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // For "1::2", piece 0 is 1, compress is 2 and piece_index is 3. The single swap moves
        // piece 2 (value 2) to piece 7 and leaves zeros between them.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid();
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of at least two zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // best starts at 1, so only runs of two or more zeros are chosen, and the strict > keeps the
    // first of several equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0)
            ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        // Jumping past a whole run stops its tail from being rescanned as a shorter run.
        i += run == 0 ? 1 : run;
    }
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // Zeros after the compressed position are skipped until the first non-zero piece; because
        // the run is maximal, that piece ends it.
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        // At index 0 the run needs both colons; elsewhere the previous piece has already written
        // one. So 1:0:0:0:0:0:0:1 becomes "1::1", and a run that reaches the end leaves a trailing
        // "::".
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7)
            out += ':';
    }
    return out;
}

} // namespace zolvane
