/*
 * Cuts notification text to a byte limit as well-formed UTF-8, ending a cut text in an ellipsis,
 * and escapes the three characters a markup-reading service would interpret.
 */
#include "core/desktop/notification_text.hpp"

#include "core/text/utf8.hpp"

namespace zolvane {

namespace {

constexpr std::string_view ellipsis = "…";

std::size_t boundary_at_most(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    std::size_t end = limit;
    // Steps back over continuation bytes so the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

std::string cut_notification_text(std::string_view text, std::size_t max_bytes) {
    // Ill-formed bytes grow when replaced, so only a little more than what may stay is read.
    const std::string_view head = text.substr(0, max_bytes + 4);
    std::string decoded = decode_utf8_lossy(head);
    // The text is left uncut only when all of it was read and it fits.
    if (decoded.size() <= max_bytes && head.size() == text.size())
        return decoded;
    // With max_bytes 10 there is room for 7 bytes before the ellipsis; with max_bytes 3 or less
    // the result is the ellipsis alone.
    const std::size_t room = max_bytes > ellipsis.size() ? max_bytes - ellipsis.size() : 0;
    decoded.resize(boundary_at_most(decoded, room));
    decoded += ellipsis;
    return decoded;
}

std::string escape_notification_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Working byte by byte is enough, because these ASCII bytes never occur inside a multi-byte
    // UTF-8 sequence.
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

} // namespace zolvane
