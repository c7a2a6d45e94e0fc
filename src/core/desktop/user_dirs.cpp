#include "core/desktop/user_dirs.hpp"

#include <string>

namespace zolvane {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home) {
    const std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)) != wanted)
            continue;
        std::string_view value = trim(line.substr(equals + 1));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        std::filesystem::path path;
        if (unescaped.starts_with("$HOME/") || unescaped == "$HOME")
            path = home / unescaped.substr(std::min<std::size_t>(unescaped.size(), 6));
        else if (!unescaped.empty() && unescaped.front() == '/')
            path = unescaped;
        else
            continue;
        path = path.lexically_normal();
        if (path.has_filename() == false && path.has_parent_path())
            path = path.parent_path();
        found = path; // the last assignment counts, as in the shell
    }
    if (found && found->lexically_normal() == home.lexically_normal())
        return std::nullopt;
    if (found && found->lexically_normal() == (home / "").lexically_normal())
        return std::nullopt;
    return found;
}

} // namespace zolvane
