/*
 * Decides byte by byte which characters each URL encode set escapes, and uses that to encode
 * strings with uppercase hex and to decode them.
 */
#include "core/url/percent_encoding.hpp"

namespace zolvane {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_ascii_hex_digit(char c) {
    return hex_value(c) >= 0;
}

bool in_encode_set(unsigned char byte, EncodeSet set) {
    // Controls, DEL and every byte from 0x80 up are encoded under each set, c0_control included.
    if (byte < 0x20 || byte > 0x7E)
        return true;
    const char c = static_cast<char>(byte);
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // Special-query is the query set plus the apostrophe. Path adds "?", "`", "{" and "}" to the
    // query set, and userinfo adds its own list on top of path.
    case EncodeSet::special_query:
        if (c == '\'')
            return true;
        [[fallthrough]];
    case EncodeSet::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::userinfo:
        if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
            c == ']' || c == '^' || c == '|')
            return true;
        [[fallthrough]];
    case EncodeSet::path:
        return in_encode_set(byte, EncodeSet::query) || c == '?' || c == '`' || c == '{' ||
               c == '}';
    }
    // Reached only for a value outside the enumerators, which is then encoded.
    return true;
}

void percent_encode_append(std::string& out, char byte, EncodeSet set) {
    const auto value = static_cast<unsigned char>(byte);
    if (!in_encode_set(value, set)) {
        out += byte;
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[value >> 4];
    out += digits[value & 0x0F];
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        percent_encode_append(out, c, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape is copied as it is, so "%41%4" decodes to "A%4"; a
        // decoded byte may have any value, NUL included.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace zolvane
