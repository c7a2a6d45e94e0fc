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

// The address of the top document the view holds: set when a document commits, so that what
// an old document says while the next one loads is not taken for the next one's.
std::string g_document_uri;

// That document is the saved server's.
bool shows_server(App& app) {
    const auto server = app.settings.copy().server;
    if (g_document_uri.empty() || !server)
        return false;
    auto shown = Url::parse(g_document_uri);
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
            // Drawn at twice the size panels draw at, as the tray's other icons are, so the
            // number stays sharp at a scale of 2.
            auto icon = app_icon_with_count(text, 64);
            tray->set_icon(icon.get(), text == "9+" ? "many" : text);
        } else if (unread.flag) {
            auto icon = crisp_icon(app_icon_with_dot().get(), 2);
            tray->set_icon(icon.get(), "flag");
        } else {
            tray->set_icon(nullptr, {});
        }
    }
}

void take_title(App& app, WebKitWebView* view) {
    if (g_badge_used)
        return;
    if (!shows_server(app))
        return show({});
    const char* title = webkit_web_view_get_title(view);
    show({unread_count_from_title(title ? title : "").value_or(0), false});
}

// Heard only from a document of the saved server that the view still shows at its top.
void take_badge(App& app, const std::string& origin, const std::string& said) {
    const auto server = app.settings.copy().server;
    auto saved = server ? Url::parse(*server) : Result<Url>(fail("no server"));
    if (!saved || saved->origin().opaque || saved->origin_text() != origin || !shows_server(app))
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
    const char* uri = webkit_web_view_get_uri(view);
    g_document_uri = uri ? uri : "";
    g_badge_used = false;
    take_title(*static_cast<App*>(app), view);
}

} // namespace

void watch_unread_count(App& app, WebKitWebView* content) {
    if (!g_launcher)
        g_launcher =
            std::make_unique<platform::LauncherEntry>(launcher_app_uri, launcher_object_path);
    platform::attach_badge_channel(
        content, [&app](WebKitWebView* view, const std::string& origin, const std::string& said) {
            (void)view;
            take_badge(app, origin, said);
        });
    g_signal_connect(content, "notify::title", G_CALLBACK(on_title), &app);
    g_signal_connect(content, "load-changed", G_CALLBACK(on_load), &app);
}

std::int64_t unread_count_shown() {
    return g_shown.count;
}

} // namespace zolvane
