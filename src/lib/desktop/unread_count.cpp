#include "lib/desktop/unread_count.hpp"

#include "core/desktop/unread_count.hpp"
#include "core/url/url.hpp"
#include "lib/window/app_icon.hpp"
#include "platform/desktop/launcher_entry.hpp"
#include "platform/web/badge_channel.hpp"
#include "platform/window/shell.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace zolvane {

namespace {

struct Unread {
    std::int64_t count = 0;
    bool flag = false; // a badge without a number
    bool operator==(const Unread&) const = default;
};

std::unique_ptr<platform::LauncherEntry> g_launcher;
Unread g_shown;
// The shown document used the Badging API: its title no longer counts.
bool g_badge_used = false;

// The view shows a document of the saved server at its top.
bool shows_server(App& app, WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    const auto server = app.settings.copy().server;
    if (!uri || !server)
        return false;
    auto shown = Url::parse(uri);
    auto saved = Url::parse(*server);
    return shown && saved && !saved->origin().opaque &&
           same_origin(shown->origin(), saved->origin());
}

void show(const Unread& unread) {
    if (unread == g_shown)
        return;
    g_shown = unread;
    if (g_launcher)
        g_launcher->set({unread.count, unread.count > 0, unread.flag});
    if (!platform::Shell::exists())
        return;
    if (auto* tray = platform::Shell::get().tray()) {
        if (unread.count > 0) {
            const std::string text = unread_badge_text(unread.count);
            auto icon = app_icon_with_count(text);
            tray->set_icon(icon.get(), text == "9+" ? "many" : text);
        } else if (unread.flag) {
            auto icon = app_icon_with_dot();
            tray->set_icon(icon.get(), "flag");
        } else {
            tray->set_icon(nullptr, {});
        }
    }
}

void take_title(App& app, WebKitWebView* view) {
    if (g_badge_used)
        return;
    if (!shows_server(app, view))
        return show({});
    const char* title = webkit_web_view_get_title(view);
    show({unread_count_from_title(title ? title : "").value_or(0), false});
}

void take_badge(App& app, WebKitWebView* view, const std::string& said) {
    if (!shows_server(app, view))
        return;
    g_badge_used = true;
    if (said == "clear")
        return show({});
    if (said == "flag")
        return show({0, true});
    if (auto count = unread_count_from_badge(std::strtod(said.c_str(), nullptr)))
        show({*count, false});
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer app) {
    take_title(*static_cast<App*>(app), view);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // A new document says its count afresh.
    g_badge_used = false;
    take_title(*static_cast<App*>(app), view);
}

} // namespace

void watch_unread_count(App& app, WebKitWebView* content) {
    if (!g_launcher)
        g_launcher =
            std::make_unique<platform::LauncherEntry>(launcher_app_uri, launcher_object_path);
    platform::attach_badge_channel(content, [&app](WebKitWebView* view, const std::string& said) {
        take_badge(app, view, said);
    });
    g_signal_connect(content, "notify::title", G_CALLBACK(on_title), &app);
    g_signal_connect(content, "load-changed", G_CALLBACK(on_load), &app);
}

std::int64_t unread_count_shown() {
    return g_shown.count;
}

} // namespace zolvane
