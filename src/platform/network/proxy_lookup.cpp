/*
 * Chooses a request's route from GIO's default proxy resolver, taking its first entry that
 * proxy_route accepts. A missing resolver, a failed lookup, a direct answer or no usable entry all
 * fall back to the environment: the environment route when environment_names_proxy returns true
 * for the url, otherwise a direct route.
 */
#include "platform/network/proxy_lookup.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <span>

namespace zolvane::platform {

namespace {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The variable libcurl will take for `url` (for the address of a proxy's password question).
std::string environment_proxy(const std::string& url) {
    // The https: prefix picks the list and the first non-empty variable wins; none gives an empty
    // string. For plain http only lower-case http_proxy is read.
    const bool https = url.rfind("https:", 0) == 0;
    const char* const http_names[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
    const char* const https_names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* name : https ? std::span<const char* const>(https_names)
                                  : std::span<const char* const>(http_names)) {
        if (auto value = environment_variable(name); value && !value->empty())
            return *value;
    }
    return {};
}

ProxyChoice without_resolver_proxy(const std::string& url) {
    if (environment_names_proxy(url, environment_variable))
        return {ProxyChoiceKind::environment, environment_proxy(url)};
    return {};
}

} // namespace

ProxyChoice choose_proxy(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver)
        return without_resolver_proxy(url);
    GError* raw_error = nullptr;
    GStrvPtr proxies(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    // On failure the resolver's error is freed by GErrorPtr and the lookup falls back.
    if (!proxies)
        return without_resolver_proxy(url);
    // The resolver lists what to try, best first; the first one libcurl can use is taken.
    for (gchar** entry = proxies.get(); *entry; ++entry) {
        const auto route = proxy_route(*entry);
        if (!route)
            continue;
        if (route->direct)
            return without_resolver_proxy(url);
        return {ProxyChoiceKind::proxy, route->proxy};
    }
    return without_resolver_proxy(url);
}

} // namespace zolvane::platform
