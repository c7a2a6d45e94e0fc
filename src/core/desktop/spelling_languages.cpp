#include "core/desktop/spelling_languages.hpp"

#include <algorithm>

namespace zolvane {

namespace {

bool is_language_letter(char c) {
    return c >= 'a' && c <= 'z';
}

bool is_region_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "de_DE.UTF-8@euro" → "de_DE"; "C" and anything else that is no language → empty.
std::string language_of(const std::string& name) {
    const std::string plain = name.substr(0, name.find_first_of(".@"));
    const auto underscore = plain.find('_');
    const std::string language = plain.substr(0, underscore);
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), is_language_letter))
        return {};
    if (underscore == std::string::npos)
        return language;
    const std::string region = plain.substr(underscore + 1);
    if (region.size() < 2 || region.size() > 3 ||
        !std::all_of(region.begin(), region.end(), is_region_letter))
        return {};
    return plain;
}

} // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> languages;
    for (const auto& name : locale_names) {
        std::string language = language_of(name);
        if (language.empty())
            continue;
        // A bare language adds nothing when one of its regions is already there.
        const bool covered = std::any_of(languages.begin(), languages.end(), [&](auto& known) {
            return known == language || known.rfind(language + "_", 0) == 0;
        });
        if (!covered)
            languages.push_back(std::move(language));
    }
    return languages;
}

} // namespace zolvane
