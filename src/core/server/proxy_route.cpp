/*
 * Translates the desktop proxy resolver's URIs into libcurl proxy addresses, and tells whether
 * environment variables would make libcurl use a proxy for a URL. Both compare schemes without
 * regard to case through one helper.
 */
#include "core/server/proxy_route.hpp"

#include <array>
#include <utility>

namespace zolvane {

namespace {

// Only `text` is lowered, so `prefix` must already be lower case, as every prefix passed in this
// file is.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<ProxyRoute> proxy_route(std::string_view resolver_uri) {
    if (starts_with_ignoring_case(resolver_uri, "direct://"))
        return ProxyRoute{};
    // GIO's SOCKS proxies resolve names on the proxy's side; "socks://" is any version.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> schemes{{
        {"http://", "http://"},
        {"https://", "https://"},
        {"socks://", "socks5h://"},
        {"socks5://", "socks5h://"},
        {"socks4a://", "socks4a://"},
        {"socks4://", "socks4://"},
    }};
    for (const auto& [gio, curl] : schemes) {
        if (!starts_with_ignoring_case(resolver_uri, gio))
            continue;
        const std::string_view rest = resolver_uri.substr(gio.size());
        if (rest.empty())
            return std::nullopt;
        return ProxyRoute{false, std::string(curl) + std::string(rest)};
    }
    return std::nullopt;
}

bool environment_names_proxy(std::string_view url,
                             const std::function<std::optional<std::string>(const char*)>& lookup) {
    // An empty variable counts as unset.
    const auto set = [&](const char* name) {
        const auto value = lookup(name);
        return value && !value->empty();
    };
    // `all_proxy` in either case counts for every URL, even one that is neither http nor https.
    if (set("all_proxy") || set("ALL_PROXY"))
        return true;
    if (starts_with_ignoring_case(url, "https://"))
        return set("https_proxy") || set("HTTPS_PROXY");
    // libcurl reads only the lower-case http_proxy (the upper-case one can be set by a CGI).
    return starts_with_ignoring_case(url, "http://") && set("http_proxy");
}

} // namespace zolvane
