#pragma once
// The theme channel's address: "zolvane-theme:" and a theme name, with nothing else.

#include "core/theme/theme.hpp"
#include "core/url/url.hpp"

#include <optional>

namespace zolvane {

inline constexpr const char* theme_channel_scheme = "zolvane-theme";

// The theme an address names, or none when it is any other form (another scheme, a path
// with slashes, a query or a fragment, even empty ones, another name or case).
std::optional<Theme> theme_from_address(const Url& url);

} // namespace zolvane
