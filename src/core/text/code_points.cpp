/*
 * Decodes UTF-8 into code points and tells whether text is pure ASCII. code_points takes each
 * sequence's length from its lead byte and folds six bits in from each following byte.
 */
#include "core/text/code_points.hpp"

namespace zolvane {

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    // Every code point takes at least one byte, so the byte count bounds the result.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        // For example, "é" is C3 A9: lead C3 gives length 2 and cp 0x03, then (0x03 << 6) | 0x29 =
        // 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        // The bound keeps a sequence cut short at the end of the text from reading past it.
        for (std::size_t i = 1; i < length && pos + i < utf8.size(); ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
        out.push_back(cp);
        pos += length;
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace zolvane
