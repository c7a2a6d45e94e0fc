#pragma once
// The two looks of the server's pages, followed by the window frame and our own pages.

#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

enum class Theme { moria, shire };

std::string_view theme_name(Theme theme);

// Exactly "moria" or "shire"; anything else is no theme.
std::optional<Theme> parse_theme(std::string_view name);

// The theme at start-up: exactly "shire" gives shire, anything else (or nothing) moria.
Theme theme_from_setting(const std::optional<std::string>& saved);

} // namespace zolvane
