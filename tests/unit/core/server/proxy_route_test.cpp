#include "core/server/proxy_route.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zolvane {
namespace {

TEST(ProxyRoute, ReadsTheResolversAnswersInLibcurlsTerms) {
    struct Case {
        const char* answer;
        std::optional<ProxyRoute> route;
    };
    for (const Case& c : {
             Case{"direct://", ProxyRoute{}},
             Case{"DIRECT://", ProxyRoute{}},
             Case{"http://proxy.corp:3128", ProxyRoute{false, "http://proxy.corp:3128"}},
             Case{"https://proxy.corp:443", ProxyRoute{false, "https://proxy.corp:443"}},
             Case{"socks://10.0.0.1:1080", ProxyRoute{false, "socks5h://10.0.0.1:1080"}},
             Case{"socks5://h:1080", ProxyRoute{false, "socks5h://h:1080"}},
             Case{"socks4a://h:1080", ProxyRoute{false, "socks4a://h:1080"}},
             Case{"socks4://h:1080", ProxyRoute{false, "socks4://h:1080"}},
             Case{"http://user:pw@[::1]:8080", ProxyRoute{false, "http://user:pw@[::1]:8080"}},
             Case{"ftp://h:21", std::nullopt},
             Case{"http://", std::nullopt},
             Case{"", std::nullopt},
         }) {
        SCOPED_TRACE(c.answer);
        const auto route = proxy_route(c.answer);
        ASSERT_EQ(route.has_value(), c.route.has_value());
        if (route) {
            EXPECT_EQ(route->direct, c.route->direct);
            EXPECT_EQ(route->proxy, c.route->proxy);
        }
    }
}

TEST(ProxyRoute, TheEnvironmentNamesAProxyAsLibcurlReadsIt) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        Variables variables;
        bool names_proxy;
    };
    for (const Case& c : {
             Case{"http://a/", {}, false},
             Case{"http://a/", {{"http_proxy", "http://p:1"}}, true},
             Case{"http://a/", {{"HTTP_PROXY", "http://p:1"}}, false},
             Case{"http://a/", {{"https_proxy", "http://p:1"}}, false},
             Case{"https://a/", {{"https_proxy", "http://p:1"}}, true},
             Case{"https://a/", {{"HTTPS_PROXY", "http://p:1"}}, true},
             Case{"https://a/", {{"http_proxy", "http://p:1"}}, false},
             Case{"https://a/", {{"all_proxy", "socks5://p:1"}}, true},
             Case{"http://a/", {{"ALL_PROXY", "socks5://p:1"}}, true},
             Case{"http://a/", {{"http_proxy", ""}}, false},
         }) {
        SCOPED_TRACE(c.url);
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            if (found == c.variables.end())
                return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(environment_names_proxy(c.url, lookup), c.names_proxy);
    }
}

} // namespace
} // namespace zolvane
