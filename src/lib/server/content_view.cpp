/*
 * Turns the content web view into a browser tab: key shortcuts, zoom remembered per saved server,
 * a find bar, a context menu and spell checking. A key press goes through content_key, which maps
 * the key and its modifiers to a ContentKey, and then through run_content_key, which acts on it.
 * Reserved keys are taken before the page sees them; all other keys are taken only when the page
 * leaves them unhandled. Zoom levels are stored in the app state under "zoom", keyed by the saved
 * server's origin, and are applied again on each committed load. set_up_content_view runs once on
 * the main thread; the other functions look the view up on each call and do nothing when it is
 * missing.
 */
#include "lib/server/content_view.hpp"

#include "core/settings/zoom_levels.hpp"
#include "core/url/url.hpp"
#include "lib/app/native_text.hpp"
#include "lib/desktop/spelling.hpp"
#include "lib/server/navigation_policy.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"
#include "platform/desktop/system_opener.hpp"
#include "platform/web/find_bar.hpp"
#include "platform/web/view_context_menu.hpp"
#include "platform/web/view_keys.hpp"
#include "platform/web/view_printing.hpp"
#include "platform/window/shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace zolvane {

namespace {

constexpr const char* zoom_key = "zoom";

// Looked up on every call rather than cached, so callers must handle null once the view is gone.
WebKitWebView* content() {
    return main_view(content_view_label);
}

// The origin under which the shown page's zoom is remembered: the saved server's, when the
// view shows one of its pages.
std::optional<std::string> server_origin_shown(App& app, WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    const auto server = app.settings.copy().server;
    if (!uri || !server)
        return std::nullopt;
    auto shown = Url::parse(uri);
    auto saved = Url::parse(*server);
    // Only pages on the saved server's origin get an origin here; a null view, a missing URI, no
    // saved server or an address that does not parse all give nullopt.
    if (!shown || !saved || !same_origin(shown->origin(), saved->origin()))
        return std::nullopt;
    return shown->origin_text();
}

// Any page off the saved server gets zoom_default, so a level chosen for the server never carries
// over to other sites.
void apply_remembered_zoom(App& app, WebKitWebView* view) {
    double level = zoom_default;
    if (auto origin = server_origin_shown(app, view))
        level = remembered_zoom(app.state().get(zoom_key), *origin).value_or(zoom_default);
    // Setting the level only when it differs avoids redundant zoom changes on every load.
    if (webkit_web_view_get_zoom_level(view) != level)
        webkit_web_view_set_zoom_level(view, level);
}

void on_content_load(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
    // At commit the view's URI is the page now being shown, so the zoom is looked up for the right
    // origin.
    if (event == WEBKIT_LOAD_COMMITTED)
        apply_remembered_zoom(*static_cast<App*>(app), view);
}

platform::FindBarTexts find_texts() {
    platform::FindBarTexts texts;
    texts.placeholder = native_text("Find in page");
    texts.previous = native_text("Previous match");
    texts.next = native_text("Next match");
    texts.close = native_text("Close find bar");
    // Counts are formatted as decimal strings and substituted into the translated text by name.
    texts.matches = [](unsigned count) {
        return native_text("Matches: %(count)s", {{"count", std::to_string(count)}});
    };
    texts.match_of = [](unsigned current, unsigned count) {
        return native_text("%(current)s of %(count)s", {{"current", std::to_string(current)},
                                                        {"count", std::to_string(count)}});
    };
    return texts;
}

platform::ContextMenuLabels menu_labels() {
    // The labels are positional, so their order must match the fields of ContextMenuLabels.
    return {native_text("Cut"),
            native_text("Copy"),
            native_text("Paste"),
            native_text("Select all"),
            native_text("Copy link"),
            native_text("Open link in browser"),
            native_text("Copy image"),
            native_text("Ignore spelling"),
            native_text("Add to dictionary"),
            native_text("No suggestions"),
            native_text("Inspect element"),
            native_text("Print…")};
}

// Only http, https and mailto addresses are handed outside; an address that does not parse is
// refused.
bool opens_in_browser(const std::string& uri) {
    auto url = Url::parse(uri);
    if (!url)
        return false;
    const std::string& scheme = url->scheme();
    return scheme == "https" || scheme == "http" || scheme == "mailto";
}

platform::FindBar* find_bar() {
    return platform::FindBar::of(content());
}

void set_up_keys(App& app, GtkWidget* widget) {
    // Reserved keys run before the page gets them, and returning true consumes the key.
    platform::on_key_first(widget, [&app](const GdkEventKey& key) {
        const ContentKey action = content_key(key.keyval, GdkModifierType(key.state));
        return is_reserved_key(action) && run_content_key(app, action);
    });
    // Other shortcuts act only when the page did not use the key, so a page's own Ctrl+F handler
    // wins over ours.
    platform::on_key_unhandled(widget, [&app](const GdkEventKey& key) {
        const ContentKey action = content_key(key.keyval, GdkModifierType(key.state));
        return !is_reserved_key(action) && run_content_key(app, action);
    });
}

} // namespace

ContentKey content_key(guint keyval, GdkModifierType state) {
    const bool ctrl = state & GDK_CONTROL_MASK;
    const bool shift = state & GDK_SHIFT_MASK;
    const bool alt = state & GDK_MOD1_MASK;
    // Lowering the keyval lets Ctrl+Shift+R, which arrives as an uppercase R, match GDK_KEY_r.
    const guint key = gdk_keyval_to_lower(keyval);
    // No Ctrl and no Alt; Shift alone picks the variant, and Shift+Escape is left to the page.
    if (!ctrl && !alt) {
        switch (key) {
        case GDK_KEY_F5:
            return shift ? ContentKey::reload_bypass_cache : ContentKey::reload;
        case GDK_KEY_F3:
            return shift ? ContentKey::find_previous : ContentKey::find_next;
        case GDK_KEY_Escape:
            return shift ? ContentKey::none : ContentKey::close_find;
        case GDK_KEY_Back:
            return ContentKey::back;
        case GDK_KEY_Forward:
            return ContentKey::forward;
        case GDK_KEY_Reload:
            return ContentKey::reload;
        default:
            return ContentKey::none;
        }
    }
    // Alt with Left or Right, on the main or keypad arrows, goes back or forward.
    if (alt && !ctrl && !shift) {
        if (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)
            return ContentKey::back;
        if (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)
            return ContentKey::forward;
        return ContentKey::none;
    }
    // From here on only Ctrl, with or without Shift, is left.
    if (!ctrl || alt)
        return ContentKey::none;
    // Ctrl held; Shift only changes the reload (zoom keys often need Shift to be typed).
    switch (key) {
    case GDK_KEY_r:
        return shift ? ContentKey::reload_bypass_cache : ContentKey::reload;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        return ContentKey::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
        return ContentKey::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
        // Ctrl+Shift+0 is left to the page.
        return shift ? ContentKey::none : ContentKey::zoom_reset;
    case GDK_KEY_f:
        return shift ? ContentKey::none : ContentKey::find;
    case GDK_KEY_g:
        return shift ? ContentKey::find_previous : ContentKey::find_next;
    case GDK_KEY_p:
        return shift ? ContentKey::none : ContentKey::print;
    case GDK_KEY_q:
        return shift ? ContentKey::none : ContentKey::quit;
    case GDK_KEY_w:
        return shift ? ContentKey::none : ContentKey::close_window;
    default:
        return ContentKey::none;
    }
}

bool is_reserved_key(ContentKey key) {
    // The engine never hands arrow keys back, used or not, so back and forward go first.
    return key == ContentKey::quit || key == ContentKey::close_window || key == ContentKey::back ||
           key == ContentKey::forward;
}

// Returns false when there is no view or window, for none, when the find bar is missing, and for
// Escape while the bar is closed, so in those cases the key reaches the page.
bool run_content_key(App& app, ContentKey key) {
    WebKitWebView* view = content();
    auto* window = main_window();
    if (!view || !window)
        return false;
    platform::FindBar* bar = find_bar();
    switch (key) {
    case ContentKey::none:
        return false;
    case ContentKey::reload:
        webkit_web_view_reload(view);
        return true;
    case ContentKey::reload_bypass_cache:
        webkit_web_view_reload_bypass_cache(view);
        return true;
    case ContentKey::back:
        if (webkit_web_view_can_go_back(view))
            webkit_web_view_go_back(view);
        // True even when there is no history, so the key is still consumed.
        return true;
    case ContentKey::forward:
        if (webkit_web_view_can_go_forward(view))
            webkit_web_view_go_forward(view);
        return true;
    case ContentKey::zoom_in:
    case ContentKey::zoom_out:
        set_content_zoom(
            app, zoom_step(webkit_web_view_get_zoom_level(view), key == ContentKey::zoom_in));
        return true;
    case ContentKey::zoom_reset:
        set_content_zoom(app, zoom_default);
        return true;
    case ContentKey::find:
        if (!bar)
            return false;
        // Painting before opening gives the bar the current theme's colours.
        paint_find_bar(app.theme.copy());
        bar->open();
        return true;
    case ContentKey::find_next:
    case ContentKey::find_previous:
        if (!bar)
            return false;
        // F3 or Ctrl+G with the bar closed opens it instead of stepping through matches.
        if (!bar->is_open()) {
            paint_find_bar(app.theme.copy());
            bar->open();
        } else if (key == ContentKey::find_next) {
            bar->next();
        } else {
            bar->previous();
        }
        return true;
    case ContentKey::close_find:
        if (!bar || !bar->is_open())
            return false;
        bar->close();
        return true;
    case ContentKey::print:
        platform::print_view(view, window->gtk());
        return true;
    case ContentKey::quit:
        handle_menu_event(app, "quit");
        return true;
    case ContentKey::close_window:
        gtk_window_close(window->gtk());
        return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

void set_content_zoom(App& app, double level) {
    WebKitWebView* view = content();
    if (!view)
        return;
    // Clamping keeps zoom_step's results within zoom_min and zoom_max, including when the wheel
    // keeps turning.
    level = std::clamp(level, zoom_min, zoom_max);
    webkit_web_view_set_zoom_level(view, level);
    // The level is remembered only on the saved server's pages; the result of storing it is
    // ignored.
    if (auto origin = server_origin_shown(app, view))
        (void)app.state().set(zoom_key, remember_zoom(app.state().get(zoom_key), *origin, level));
}

void paint_find_bar(Theme theme) {
    platform::FindBar* bar = find_bar();
    if (!bar)
        return;
    // The shire theme gets one palette, and every other theme gets the other.
    if (theme == Theme::shire)
        bar->set_colours({"#F8F3E5", "#CBBF9D", "#1F2418", "#F1EAD6"});
    else
        bar->set_colours({"#161B21", "#26303A", "#E2E8EC", "#0B0D10"});
}

void set_up_content_view(App& app, platform::ShellWindow& window) {
    WebKitWebView* view = window.view(content_view_label);
    if (!view)
        return;
    platform::install_navigation_hooks(view, content_navigation_hooks(app));

    // The title-bar view gets the same keys, so shortcuts still work while it has focus.
    set_up_keys(app, GTK_WIDGET(view));
    if (WebKitWebView* titlebar = window.view(titlebar_view_label))
        set_up_keys(app, GTK_WIDGET(titlebar));
    platform::on_ctrl_wheel(GTK_WIDGET(view), [&app](int direction) {
        if (WebKitWebView* shown = content())
            set_content_zoom(app, zoom_step(webkit_web_view_get_zoom_level(shown), direction < 0));
    });
    // The handler keeps a pointer to app, so the app must outlive the view.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_content_load), &app);

    if (GtkOverlay* overlay = window.view_overlay(content_view_label)) {
        // Without an overlay there is no find bar, and the find keys then return false.
        auto& bar = platform::FindBar::attach(view, overlay, find_texts());
        set_up_keys(app, bar.widget());
        paint_find_bar(app.theme.copy());
    }

    platform::ContextMenuOptions menu;
    menu.labels = menu_labels();
    const char* devtools = std::getenv("ZOLVANE_DEVTOOLS");
    // The inspector entry is shown only when the variable is exactly "1".
    menu.inspector = devtools && std::string_view(devtools) == "1";
    menu.can_open_link = opens_in_browser;
    menu.open_link = [](const std::string& uri) {
        // The scheme is checked again here, so only http, https and mailto addresses are ever
        // opened outside.
        if (opens_in_browser(uri))
            open_link_outside(uri);
    };
    menu.print = [] {
        // The view and window are looked up when printing starts, because either may be gone by
        // then.
        if (WebKitWebView* shown = content(); shown && main_window())
            platform::print_view(shown, main_window()->gtk());
    };
    platform::install_context_menu(view, std::move(menu));

    // Keys go to the page, as in a browser tab, until the user clicks elsewhere.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    apply_spelling(app);
}

} // namespace zolvane
