#include "lib/navigation_policy.hpp"

#include "core/theme_address.hpp"
#include "lib/shell_config.hpp"
#include "lib/theme_channel.hpp"
#include "platform/system_opener.hpp"

namespace zolvane {

namespace {

// The host our pages would have if the shell served them over http. This shell serves them
// only from its own scheme, so no http(s) address passes by its host alone.
constexpr const char* http_page_host = nullptr;

} // namespace

bool allowed(App& app, const Url& url) {
    const std::string& scheme = url.scheme();
    if (scheme == theme_channel_scheme) {
        if (const auto theme = theme_from_address(url))
            take_theme_report(app, *theme);
        return false;
    }
    if (scheme == page_scheme)
        return true;
    if (scheme == "asset")
        return true;
    if (http_page_host && url.host() && *url.host() == http_page_host)
        return true;
    if (scheme == "about" || scheme == "data")
        return true;
    if (const auto server = app.settings.copy().server) {
        auto parsed = Url::parse(*server);
        if (parsed && same_origin(url.origin(), parsed->origin()))
            return true;
    }
    if (scheme == "mailto" || scheme == "https" || scheme == "http") {
        (void)platform::open_uri(url.href());
        return false;
    }
    return false;
}

bool allowed(App& app, const std::string& uri) {
    auto url = Url::parse(uri);
    return url && allowed(app, *url);
}

} // namespace zolvane
