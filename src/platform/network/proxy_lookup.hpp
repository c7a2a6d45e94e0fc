#pragma once
// Where a request of ours goes: the desktop's proxy resolver (GIO's default, which follows the
// desktop's settings, PAC scripts included) is asked for each address, as the web views do.
// Where it says "direct" and the environment names a proxy (`http_proxy`, `https_proxy`,
// `all_proxy`, with `no_proxy`), libcurl's own reading of those variables decides.

#include "core/server/proxy_route.hpp"

#include <string>

namespace zolvane::platform {

enum class ProxyChoiceKind { direct, proxy, environment };

struct ProxyChoice {
    ProxyChoiceKind kind = ProxyChoiceKind::direct;
    // The proxy's address in libcurl's form (kind proxy), or the environment's variable that
    // libcurl will follow (kind environment).
    std::string proxy;
};

// Blocks while the resolver works (a PAC script may be fetched): call it on a worker.
ProxyChoice choose_proxy(const std::string& url);

} // namespace zolvane::platform
