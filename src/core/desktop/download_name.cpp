#include "core/desktop/download_name.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

// An extension longer than this is taken for part of the name when a name is cut.
constexpr std::size_t max_extension_bytes = 32;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    text.resize(end);
    return text;
}

// Characters that change how the rest of a name reads, or are not text at all.
bool hidden_control(std::string_view rest, std::size_t& length) {
    const auto byte = [&](std::size_t i) {
        return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0u;
    };
    const unsigned first = byte(0);
    length = 1;
    if (first < 0x20 || first == 0x7F)
        return true;
    if (first == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) { // C1 controls
        length = 2;
        return true;
    }
    if (first == 0xD8 && byte(1) == 0x9C) { // U+061C arabic letter mark
        length = 2;
        return true;
    }
    if (first == 0xE2) {
        const unsigned second = byte(1);
        const unsigned third = byte(2);
        length = 3;
        if (second == 0x80 && (third == 0x8E || third == 0x8F)) // U+200E, U+200F
            return true;
        if (second == 0x80 && third >= 0xAA && third <= 0xAE) // U+202A–U+202E
            return true;
        if (second == 0x81 && third >= 0xA6 && third <= 0xA9) // U+2066–U+2069
            return true;
    }
    length = 1;
    return false;
}

// Splits at the last dot that starts a plausible extension; "" when there is none.
std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > max_extension_bytes)
        return {};
    return name.substr(dot);
}

// `stem` + `middle` + `extension` within 255 bytes, the stem giving way.
std::string fit(std::string_view stem, std::string_view middle, std::string_view extension) {
    const std::size_t room = max_file_name_bytes - middle.size() - extension.size();
    std::string result = cut_utf8(std::string(stem), room);
    result += middle;
    result += extension;
    return result;
}

} // namespace

std::string plain_file_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    std::string_view last =
        slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < last.size();) {
        std::size_t length = 1;
        if (!hidden_control(last.substr(i), length))
            name.append(last.substr(i, length));
        i += length;
    }
    // A leading dot would hide the file (".bashrc"), and "." or ".." are folders.
    const auto first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    if (name.size() > max_file_name_bytes) {
        const std::string_view extension = extension_of(name);
        name = fit(std::string_view(name).substr(0, name.size() - extension.size()), "", extension);
    }
    return name.empty() ? std::string("download") : name;
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
    if (attempt == 0)
        return std::string(cut_utf8(std::string(name), max_file_name_bytes));
    const std::string number = fmt::format(" ({})", attempt);
    const auto dot = name.rfind('.');
    // A dot at the start is not an extension ("(1)" then goes at the end).
    if (dot == std::string_view::npos || dot == 0 ||
        name.size() - dot + number.size() > max_file_name_bytes)
        return fit(name, number, "");
    return fit(name.substr(0, dot), number, name.substr(dot));
}

} // namespace zolvane
