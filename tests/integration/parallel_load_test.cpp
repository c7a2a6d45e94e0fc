// Two views of one web context told to load in the same instant: each must end on its own page,
// with its own document, its own start scripts, and its calls known to come from it. Fresh pairs of
// views (new web processes starting together) and reused pairs (loads racing in running processes),
// a few hundred times.
#include "harness.hpp"
#include "platform/web/web_host.hpp"
#include "platform/window/shell_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>

namespace zolvane::test {
namespace {

constexpr int iterations = 200;
constexpr int fresh_every = 10; // a new pair of views (and web processes) every so often

// "/page-<n>.html" is a page whose title, marker and script all carry <n>.
platform::PageSource numbered_pages() {
    return [](std::string_view path) -> std::optional<std::string> {
        constexpr std::string_view prefix = "/page-";
        constexpr std::string_view suffix = ".html";
        if (!path.starts_with(prefix) || !path.ends_with(suffix))
            return std::nullopt;
        const std::string number(
            path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + number +
               "</title></head><body><p id=\"marker\">" + number + "</p></body></html>";
    };
}

struct Pair {
    std::unique_ptr<platform::ShellWindow> window;
    std::array<WebKitWebView*, 2> views{};
};

TEST(ParallelLoadTest, TwoViewsStartingTogetherEachKeepTheirOwnPage) {
    TempDir temp;
    platform::WebHostConfig config;
    config.pages = numbered_pages();
    config.data_directory = temp.path() / "data";
    config.cache_directory = temp.path() / "cache";
    platform::WebHost host(config);
    Pair pair;
    // Each call names the view it came from: the bridge must tell the two apart.
    host.set_call_gate(
        [&](WebKitWebView* view) { return view == pair.views[0] || view == pair.views[1]; });
    host.set_command_handler([&](const platform::CommandCall& call,
                                 platform::CommandReplyPtr reply) {
        if (call.name != "which_view")
            return false;
        reply->resolve(call.view == pair.views[0] ? "0" : call.view == pair.views[1] ? "1" : "-1");
        return true;
    });
    // The two views differ as the title bar and the content view do: the second runs a start
    // script of its own and has a navigation policy.
    platform::ViewOptions second;
    second.start_scripts.push_back("window.startScriptRan = true;");
    second.navigation_policy = [](const std::string&) {
        return true;
    };

    const auto fresh_pair = [&] {
        pair.window.reset();
        platform::WindowOptions options;
        options.title = "parallel load";
        options.width = 480;
        options.height = 320;
        pair.window = std::make_unique<platform::ShellWindow>("main", options, nullptr);
        pair.views = {host.create_view({}), host.create_view(second)};
        pair.window->add_view("first", pair.views[0], 36);
        pair.window->add_view("second", pair.views[1], std::nullopt);
    };

    for (int i = 0; i < iterations; ++i) {
        if (i % fresh_every == 0)
            fresh_pair();
        const std::array<std::string, 2> uris = {
            host.page_url("page-" + std::to_string(2 * i) + ".html"),
            host.page_url("page-" + std::to_string(2 * i + 1) + ".html")};
        for (std::size_t v = 0; v < 2; ++v)
            webkit_web_view_load_uri(pair.views[v], uris[v].c_str());
        // As at start-up: a new window is shown only after both loads have started.
        if (i % fresh_every == 0)
            pair.window->present();
        for (std::size_t v = 0; v < 2; ++v) {
            ASSERT_TRUE(wait_for_load(pair.views[v], uris[v]))
                << "iteration " << i << ", view " << v << " is at "
                << (webkit_web_view_get_uri(pair.views[v]) ? webkit_web_view_get_uri(pair.views[v])
                                                           : "nothing");
        }
        for (std::size_t v = 0; v < 2; ++v) {
            const auto result =
                run_script(pair.views[v], "return [location.href, document.title,"
                                          " document.getElementById('marker').textContent,"
                                          " window.startScriptRan === true,"
                                          " await window.zolvane.invoke('which_view')];");
            ASSERT_TRUE(result.ok) << "iteration " << i << ", view " << v << ": " << result.error;
            const auto number = std::to_string(2 * i + static_cast<int>(v));
            EXPECT_EQ(nlohmann::json::parse(result.json)["value"],
                      nlohmann::json::array({uris[v], number, number, v == 1, static_cast<int>(v)}))
                << "iteration " << i << ", view " << v;
        }
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace zolvane::test
