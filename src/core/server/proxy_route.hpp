#pragma once
// The route of one request as the desktop's proxy resolver words it ("direct://",
// "http://host:port", "socks5://…"), in the form libcurl takes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

struct ProxyRoute {
    bool direct = true;
    std::string proxy; // libcurl's proxy address when not direct, its scheme always spelled out
};

// The route for one of the resolver's answers; none for a kind of proxy libcurl cannot use.
std::optional<ProxyRoute> proxy_route(std::string_view resolver_uri);

// Whether the environment names a proxy that libcurl would use for a request of `url`
// (`http_proxy` for http, `https_proxy`/`HTTPS_PROXY` for https, `all_proxy`/`ALL_PROXY` for
// both). `lookup` reads one variable.
bool environment_names_proxy(std::string_view url,
                             const std::function<std::optional<std::string>(const char*)>& lookup);

} // namespace zolvane
