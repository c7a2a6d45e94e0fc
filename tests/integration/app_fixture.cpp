/*
 * Runs the real application in the test process with home and XDG directories redirected into a
 * per-test temporary tree and the system opener replaced by a recorder. SetUp installs both.
 * start() then saves non-default settings, builds the shell, runs the before_views() hook and
 * setup_app(), and waits for both main views to load. Tests drive the views through script() and
 * invoke() and read the recorded URIs through opened().
 */
#include "app_fixture.hpp"

#include "core/settings/settings_store.hpp"
#include "lib/app/startup.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/system_opener.hpp"

#include <cstdlib>

namespace zolvane::test {

void AppTest::SetUp() {
    for (const char* name : {"home", "config", "data", "state", "cache"})
        std::filesystem::create_directories(m_temp.path() / name);
    setenv("HOME", (m_temp.path() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_temp.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_temp.path() / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_temp.path() / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_temp.path() / "cache").c_str(), 1);
    // No tool here: nothing in these tests may run one.
    setenv("ZOLVANE_DESKTOP_CLI", (m_temp.path() / "no-tool").c_str(), 1);
    // Records each URI instead of opening it, under m_lock, which opened() also takes to copy the
    // list.
    platform::set_system_opener([this](const std::string& uri) -> Result<void> {
        std::lock_guard guard(m_lock);
        m_opened.push_back(uri);
        return {};
    });
}

void AppTest::start(const Settings& settings) {
    auto directory = settings_directory();
    ASSERT_TRUE(directory) << directory.error();
    // Default settings are never saved, so a plain start() writes no settings file.
    if (settings != Settings{}) {
        std::filesystem::create_directories(*directory);
        ASSERT_TRUE(save_settings(*directory, settings));
    }
    ASSERT_TRUE(build_shell());
    before_views();
    auto app = setup_app();
    ASSERT_TRUE(app) << app.error();
    m_app = *app;
    // A null view, a missing URI or a load still in progress all count as not ready.
    ASSERT_TRUE(wait_until([&] {
        for (WebKitWebView* view : {titlebar(), content()})
            if (!view || !webkit_web_view_get_uri(view) || webkit_web_view_is_loading(view))
                return false;
        return true;
    }));
}

WebKitWebView* AppTest::titlebar() const {
    return main_view(titlebar_view_label);
}

WebKitWebView* AppTest::content() const {
    return main_view(content_view_label);
}

std::vector<std::string> AppTest::opened() {
    std::lock_guard guard(m_lock);
    return m_opened;
}

nlohmann::ordered_json AppTest::script(WebKitWebView* view, const std::string& body) {
    auto result = run_script(view, body);
    EXPECT_TRUE(result.ok) << result.error;
    return nlohmann::ordered_json::parse(result.json, nullptr, false);
}

nlohmann::ordered_json AppTest::invoke(WebKitWebView* view, const std::string& name,
                                       const std::string& args) {
    // The name becomes a quoted JSON string, while args is pasted in as raw script; invoke(v,
    // "echo", "{a: 1}") runs: return await window.zolvane.invoke("echo", {a: 1});
    return script(view, "return await window.zolvane.invoke(" + nlohmann::json(name).dump() + ", " +
                            args + ");");
}

GtkWidget* shown_menu() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // When several visible popups hold a menu, the last one in the toplevel list wins.
        if (gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_visible(widget)) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
            if (child && GTK_IS_MENU(child))
                found = child;
        }
    }
    g_list_free(toplevels);
    return found;
}

} // namespace zolvane::test
