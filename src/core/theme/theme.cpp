/*
 * Converts between Theme values and their names; theme_name and theme_from_setting give moria for
 * everything that is not shire, while parse_theme refuses unknown names.
 */
#include "core/theme/theme.hpp"

namespace zolvane {

std::string_view theme_name(Theme theme) {
    return theme == Theme::shire ? "shire" : "moria";
}

std::optional<Theme> parse_theme(std::string_view name) {
    if (name == "moria")
        return Theme::moria;
    if (name == "shire")
        return Theme::shire;
    return std::nullopt;
}

Theme theme_from_setting(const std::optional<std::string>& saved) {
    return saved && *saved == "shire" ? Theme::shire : Theme::moria;
}

} // namespace zolvane
