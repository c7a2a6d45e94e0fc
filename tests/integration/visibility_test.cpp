// What the pages see of the window: the server's page learns that the window was hidden in
// the tray or minimised ("hidden", and "visible" again when shown), and our unreachable page
// stops its countdown while nobody sees it, its retries going on. And a low-memory warning of
// the system reaches the web processes.
#include "../unit/platform/loopback_server.hpp"
#include "app_fixture.hpp"
#include "lib/server/reachability.hpp"
#include "lib/window/main_window.hpp"
#include "platform/web/memory_release.hpp"
#include "platform/window/shell.hpp"
#include "tray_watcher.hpp"
#include "x11_windows.hpp"

#include <gio/gio.h>

namespace zolvane::test {
namespace {

using namespace std::chrono_literals;

const char* const unreachable_url = "zolvane://app.invalid/unreachable.html";

class Visibility : public AppTest {
protected:
    // The content page's value of `expression`, as JSON text.
    std::string page_value(const std::string& expression) {
        const auto result = run_script(content(), "return " + expression + ";");
        return result.ok ? result.json : "error: " + result.error;
    }
    bool page_shows(const std::string& expression, const std::string& json_value) {
        return wait_until(
            [&] { return page_value(expression) == R"({"ok":true,"value":)" + json_value + "}"; },
            30s);
    }

    // Starts on a loopback server page that records its visibility changes.
    void start_on_server_page() {
        m_server = std::make_unique<HttpServer>(fixtures_dir() / "http");
        Settings settings;
        settings.server = m_server->url("");
        start(settings);
        const std::string page = m_server->url("/plain.html");
        ASSERT_TRUE(open_main(*m_app, page));
        ASSERT_TRUE(wait_for_load(content(), page));
        ASSERT_EQ(page_value("document.visibilityState"), R"({"ok":true,"value":"visible"})");
        script(content(), "window.seen = []; document.addEventListener('visibilitychange', () =>"
                          " window.seen.push(document.visibilityState)); return true;");
    }

    std::unique_ptr<HttpServer> m_server;
    TrayWatcher m_tray; // closing goes to the tray only where there is one
};

TEST_F(Visibility, HiddenInTheTrayTheServerPageIsHiddenAndVisibleWhenShown) {
    start_on_server_page();
    auto* window = main_window();
    // Closing hides the window in the tray.
    gtk_window_close(window->gtk());
    ASSERT_TRUE(wait_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
    EXPECT_TRUE(page_shows("document.visibilityState", R"("hidden")"));
    EXPECT_TRUE(page_shows("document.hidden", "true"));

    show_main(*m_app);
    EXPECT_TRUE(page_shows("document.visibilityState", R"("visible")"));
    EXPECT_TRUE(page_shows("window.seen", R"(["hidden","visible"])"));
}

TEST_F(Visibility, MinimisedTheServerPageIsHiddenAndVisibleWhenRestored) {
    // Minimising needs a window manager; start one on this display for the test.
    Child manager({"/usr/bin/openbox", "--sm-disable"});
    if (!wait_until([] { return window_manager_running(); }, 10s))
        GTEST_SKIP() << "no window manager (openbox) to minimise with";
    start_on_server_page();
    auto* window = main_window();
    ASSERT_TRUE(wait_until([&] { return viewable_window_named("Zolvane"); }));

    gtk_window_iconify(window->gtk());
    EXPECT_TRUE(page_shows("document.visibilityState", R"("hidden")"));
    show_main(*m_app);
    EXPECT_TRUE(page_shows("document.visibilityState", R"("visible")"));
    EXPECT_TRUE(page_shows("window.seen", R"(["hidden","visible"])"));
}

TEST_F(Visibility, HiddenTheUnreachablePageStopsItsCountdownWhileTheRetriesGoOn) {
    Settings settings;
    settings.server =
        "http://127.0.0.1:" + std::to_string(zolvane::testing::closed_loopback_port());
    start(settings);
    ASSERT_TRUE(wait_until(
        [&] {
            const char* uri = webkit_web_view_get_uri(content());
            return uri && std::string(uri) == unreachable_url &&
                   !webkit_web_view_is_loading(content());
        },
        60s));
    // Waiting for the next attempt, the countdown ticks.
    ASSERT_TRUE(page_shows("countdown !== null", "true"));

    auto* window = main_window();
    gtk_window_close(window->gtk());
    EXPECT_TRUE(page_shows("document.hidden && countdown === null", "true"));
    // The retries go on while hidden, and a new wait while hidden starts no countdown either.
    const unsigned before = reachability_attempts_started();
    ASSERT_TRUE(wait_until([&] { return reachability_attempts_started() > before; }, 30s));
    EXPECT_TRUE(page_shows("retryDue !== null && countdown === null", "true"));

    show_main(*m_app);
    EXPECT_TRUE(page_shows("countdown !== null", "true"));
    EXPECT_TRUE(page_shows("document.getElementById('retry').textContent.startsWith('Trying "
                           "again in')",
                           "true"));
}

TEST_F(Visibility, LowMemoryWarningClearsTheWebProcessesCaches) {
    start_on_server_page();
    const unsigned asked = platform::memory_releases_asked();
    const unsigned done = platform::memory_releases_done();
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    ASSERT_NE(monitor, nullptr);
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL);
    EXPECT_EQ(platform::memory_releases_asked(), asked + 1);
    EXPECT_TRUE(wait_until([&] { return platform::memory_releases_done() == done + 1; }));
    // The page goes on as before.
    EXPECT_EQ(page_value("document.visibilityState"), R"({"ok":true,"value":"visible"})");
    g_object_unref(monitor);
}

} // namespace
} // namespace zolvane::test
