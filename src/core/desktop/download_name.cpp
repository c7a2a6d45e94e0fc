#include "core/desktop/download_name.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

constexpr std::size_t max_name_bytes = 200;

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

std::string plain_file_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    std::string_view last =
        slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
    std::string name;
    for (char c : last) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        name.push_back(c);
    }
    // A leading dot would hide the file (".bashrc"), and "." or ".." are folders.
    const auto first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    name = cut_utf8(std::move(name), max_name_bytes);
    return name.empty() ? std::string("download") : name;
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
    if (attempt == 0)
        return std::string(name);
    const auto dot = name.rfind('.');
    // A dot at the start is not an extension ("(1)" then goes at the end).
    if (dot == std::string_view::npos || dot == 0)
        return fmt::format("{} ({})", name, attempt);
    return fmt::format("{} ({}){}", name.substr(0, dot), attempt, name.substr(dot));
}

} // namespace zolvane
