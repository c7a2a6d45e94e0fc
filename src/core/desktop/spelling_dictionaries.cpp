/*
 * Finds the folders that hold hunspell dictionaries, lists the dictionaries installed in them and
 * matches the user's chosen languages against that list. The calls run in that order:
 * dictionary_folders reads the environment, installed_dictionaries scans the folders it returns,
 * and chosen_dictionaries filters the installed names.
 */
#include "core/desktop/spelling_dictionaries.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace zolvane {

namespace {

std::vector<std::string> split_paths(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= also visits an empty last segment, and min turns npos into the end: "/a::b:/c" gives
    // "/a" and "/c", dropping empty and relative entries.
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/')
            parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A language name as hunspell files are named: letters, digits, '_' and '-' only.
bool is_language_name(std::string_view name) {
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

} // namespace

std::vector<std::filesystem::path> dictionary_folders(const EnvironmentReader& env) {
    std::vector<std::filesystem::path> folders;
    const auto config = env("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is absolute; otherwise the folder goes under
    // HOME/.config, and with neither there is no user folder.
    if (config && !config->empty() && config->front() == '/')
        folders.push_back(std::filesystem::path(*config) / "enchant" / "hunspell");
    else if (const auto home = env("HOME"); home && !home->empty())
        folders.push_back(std::filesystem::path(*home) / ".config" / "enchant" / "hunspell");
    auto data = split_paths(env("XDG_DATA_DIRS").value_or(""));
    // An unset or empty XDG_DATA_DIRS, or one with only relative entries, falls back to these two
    // folders.
    if (data.empty())
        data = {"/usr/local/share", "/usr/share"};
    for (const auto& dir : data)
        for (const char* sub : {"hunspell", "myspell", "myspell/dicts"})
            folders.push_back(std::filesystem::path(dir) / sub);
    return folders;
}

std::vector<std::string> installed_dictionaries(const std::vector<std::filesystem::path>& folders) {
    std::set<std::string> found;
    for (const auto& folder : folders) {
        std::error_code error;
        // A missing or unreadable folder, or an error partway through, ends only that folder's
        // scan.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const auto& file = it->path();
            if (file.extension() != ".dic")
                continue;
            const std::string name = file.stem().string();
            std::error_code missing;
            // A .dic counts only with an .aff of the same name in the same folder; an error while
            // checking counts as no .aff.
            if (is_language_name(name) &&
                std::filesystem::exists(folder / (name + ".aff"), missing))
                found.insert(name);
        }
    }
    // The set makes the names sorted and each one listed once, even when it is found in several
    // folders.
    return {found.begin(), found.end()};
}

std::vector<std::string> chosen_dictionaries(const std::vector<std::string>& installed,
                                             const std::vector<std::string>& chosen) {
    std::set<std::string> picked;
    for (const auto& language : chosen) {
        // An exact name wins; otherwise the first installed name starting with the language and
        // "_" is taken, so "en" picks "en_AU" before "en_US" in a sorted list.
        if (std::find(installed.begin(), installed.end(), language) != installed.end()) {
            picked.insert(language);
            continue;
        }
        const auto region = std::find_if(installed.begin(), installed.end(), [&](auto& name) {
            return name.rfind(language + "_", 0) == 0;
        });
        if (region != installed.end())
            picked.insert(*region);
    }
    std::vector<std::string> ordered;
    // The result keeps the installed order, not the chosen order, and lists each name once.
    for (const auto& language : installed)
        if (picked.count(language))
            ordered.push_back(language);
    return ordered;
}

} // namespace zolvane
