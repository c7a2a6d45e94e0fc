/*
 * Decodes, validates and trims UTF-8 text by walking it one sequence at a time with decode_at,
 * which reports each step's code point, byte count and validity. decode_utf8_lossy copies
 * well-formed sequences unchanged and writes U+FFFD for each ill-formed subpart. is_valid_utf8
 * stops at the first ill-formed subpart. trim_unicode_whitespace keeps the span from the first to
 * the last sequence that is ill-formed or not white space. ASCII trimming works on single bytes
 * without decoding.
 */
#include "core/text/utf8.hpp"

#include <cstdint>

namespace zolvane {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
    char32_t code_point; // replacement_character for an ill-formed subpart
    std::size_t length;  // bytes consumed, at least 1
    bool valid;
};

// Decodes the sequence starting at `pos`. An ill-formed sequence consumes its maximal subpart:
// the lead byte and the continuation bytes that were still acceptable when it went wrong.
Decoded decode_at(std::string_view bytes, std::size_t pos) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(bytes[i]);
    };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1, true};

    // needed counts the continuation bytes still to read. lower and upper bound only the first of
    // them, which is how overlong forms, surrogates and values above U+10FFFF are refused.
    std::size_t needed = 0;
    char32_t code_point = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    // Lead bytes 0xC0 and 0xC1 fall to the else branch because they could only start overlong
    // two-byte forms; 0xF5 and above would encode past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            lower = 0xA0; // overlong
        if (lead == 0xED)
            upper = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            lower = 0x90; // overlong
        if (lead == 0xF4)
            upper = 0x8F; // above U+10FFFF
    } else {
        return {replacement_character, 1, false};
    }

    std::size_t length = 1;
    while (needed > 0) {
        // A sequence cut off by the end of the text consumes what it had: for E2 82 at the end,
        // length is 2 and one U+FFFD replaces both bytes.
        if (pos + length >= bytes.size())
            return {replacement_character, length, false};
        const std::uint8_t next = byte(pos + length);
        // The offending byte is not consumed, so it is decoded again as a lead byte: E0 80 gives
        // length 1 here, and then 0x80 on its own becomes a second U+FFFD.
        if (next < lower || next > upper)
            return {replacement_character, length, false};
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (next & 0x3F);
        ++length;
        --needed;
    }
    return {code_point, length, true};
}

// In this file it only receives U+FFFD, which it writes as the three bytes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_ascii_white_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

} // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded decoded = decode_at(bytes, pos);
        if (decoded.valid)
            out.append(bytes.substr(pos, decoded.length));
        else
            append_utf8(out, replacement_character);
        pos += decoded.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded decoded = decode_at(bytes, pos);
        if (!decoded.valid)
            return false;
        pos += decoded.length;
    }
    return true;
}

std::string trim_unicode_whitespace(std::string_view text) {
    // begin starts at text.size() to mark that no kept sequence has been seen yet; if it never
    // moves, begin >= end and the result is empty, as it is for empty or all-white input.
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded decoded = decode_at(text, pos);
        if (!decoded.valid || !is_unicode_white_space(decoded.code_point)) {
            if (begin == text.size())
                begin = pos;
            // end moves past each kept sequence, so white space between kept characters stays and
            // only the white space after the last kept one is cut.
            end = pos + decoded.length;
        }
        pos += decoded.length;
    }
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

std::string trim_ascii_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_white_space(text[begin]))
        ++begin;
    while (end > begin && is_ascii_white_space(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace zolvane
