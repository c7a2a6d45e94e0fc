/*
 * Checks, repairs, decodes and encodes UTF-8 text. valid_sequence measures one sequence at a time;
 * utf8_scrub walks the input with it, copying valid sequences and putting one replacement per
 * invalid subpart. utf8_decode reads lead bytes without checking them, so it expects scrubbed
 * input. utf8_append goes the other way, from a code point to one to four bytes.
 */
#include "core/utf8.hpp"

namespace zolvane {
namespace {

// U+FFFD as its three UTF-8 bytes, appended once per invalid subpart.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `pos`, or 0 with `invalid` set to the number of bytes
// forming the maximal invalid subpart.
std::size_t valid_sequence(std::string_view s, std::size_t pos, std::size_t& invalid) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(s[i]);
    };
    const unsigned char lead = byte(pos);
    // Set before any check, so a bad lead byte or a bad first continuation counts as one byte.
    invalid = 1;
    if (lead < 0x80)
        return 1;
    // low and high bound only the first continuation byte. E0 and F0 raise low to refuse overlong
    // forms, ED lowers high to refuse surrogates, and F4 lowers high to stay at or below U+10FFFF.
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Covers 80..BF, C0, C1 and F5..FF, none of which may start a sequence.
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end is invalid. For E2 82 at the end, `invalid` is already 2,
        // so both bytes become one replacement.
        if (pos + i >= s.size())
            return 0;
        const unsigned char b = byte(pos + i);
        if (b < low || b > high)
            return 0;
        // Continuations after the first take the full 80..BF range.
        low = 0x80;
        high = 0xBF;
        // Each accepted continuation joins the invalid subpart in case a later byte fails.
        invalid = i + 1;
    }
    return need + 1;
}

} // namespace

std::string utf8_scrub(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    // Each step advances by at least one byte, because `invalid` and a valid length are both at
    // least 1.
    while (pos < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t length = valid_sequence(bytes, pos, invalid);
        if (length == 0) {
            out += replacement;
            pos += invalid;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::vector<char32_t> utf8_decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        // For E2 82 AC the length is 3. cp starts at 0x02, becomes 0x82, then 0x20AC.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        for (std::size_t i = 1; i < length && pos + i < text.size(); ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        out.push_back(cp);
        pos += length;
    }
    return out;
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For 0xE9 this gives C3, then A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_ascii(std::string_view text) {
    // Empty text counts as ASCII.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace zolvane
