/*
 * Accepts only "zolvane-theme:" with an opaque path and no query or fragment, then parses that
 * path as a theme name.
 */
#include "core/theme/theme_address.hpp"

namespace zolvane {

std::optional<Theme> theme_from_address(const Url& url) {
    if (url.scheme() != theme_channel_scheme || !url.has_opaque_path() || url.query() ||
        url.fragment())
        return std::nullopt;
    return parse_theme(url.path());
}

} // namespace zolvane
