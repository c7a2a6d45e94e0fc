/*
 * Creates the main window, or re-targets it, with a title-bar view of the program's own page over
 * a content view that loads the server. open_main parses the address, then on the main thread
 * either loads the existing content view and presents the window, or calls create_main; show_main
 * presents the window or falls back to open_main. Window events keep the frame width, the title
 * bar's maximised state and the saved place in step.
 */
#include "lib/window/main_window.hpp"

#include "core/desktop/app_info.hpp"
#include "core/server/user_agent.hpp"
#include "core/url/url.hpp"
#include "lib/app/launch_mode.hpp"
#include "lib/app/shell_config.hpp"
#include "lib/desktop/unread_count.hpp"
#include "lib/server/content_view.hpp"
#include "lib/server/navigation_policy.hpp"
#include "lib/server/reachability.hpp"
#include "lib/server/server_passwords.hpp"
#include "lib/window/attention.hpp"
#include "lib/window/tray_host.hpp"
#include "lib/window/window_place.hpp"
#include "platform/runtime/glib_handle.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/web/navigation_hooks.hpp"
#include "platform/window/dark_variant.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/shell.hpp"
#include "platform/window/window_ops.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

namespace {

// Message boxes go over the window while it is shown (mapped and not minimised).
GtkWindow* shown_main_window() {
    auto* window = main_window();
    // Null while the window is missing, unmapped or minimised.
    if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window->gtk())))
        return nullptr;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->gtk()));
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED))
        return nullptr;
    return window->gtk();
}

Result<void> create_main(App& app, const std::string& start_uri) {
    auto& shell = platform::Shell::get();
    auto& web = shell.web();
    // Theme read once: the dark variant and both background colours come from this copy.
    const Theme theme = app.theme.copy();
    const ThemeColours colours = theme_colours(theme);
    platform::prefer_dark_variant(theme == Theme::moria);
    const GdkRGBA view_colour = platform::parse_colour(colours.view);

    // An existing window and title bar are reused; the content view below is always made anew.
    platform::ShellWindow* window = shell.window(main_window_label);
    if (!window) {
        platform::WindowOptions options;
        options.title = "Zolvane";
        options.width = initial_width;
        options.height = initial_height;
        options.min_width = min_width;
        options.min_height = min_height;
        options.decorated = false;
        options.application_id = app_id;
        options.background = platform::parse_colour(colours.frame);
        auto created =
            shell.create_window(main_window_label, options,
                                [&app](platform::ShellWindow& target, platform::WindowEvent event) {
                                    return handle_window_event(app, target, event);
                                });
        if (!created)
            return fail(created.error());
        window = *created;
        // The message parent and the saved place are set once, when the window is first made.
        platform::set_message_parent(&shown_main_window);
        restore_window_place(app, *window);
    }

    // Both views start loading at once, each in its own web process.
    WebKitWebView* titlebar = window->view(titlebar_view_label);
    if (!titlebar) {
        platform::ViewOptions options;
        options.background = view_colour;
        options.lightweight = true;
        // Its own page and nothing else: no link, no window, nothing dropped on it.
        options.navigation_policy = titlebar_may_load;
        options.accept_drops = false;
        titlebar = web.create_view(options);
        // The title bar gets TITLE_H = 36 pixels; the content view is added with no fixed height.
        window->add_view(titlebar_view_label, titlebar, TITLE_H);
        webkit_web_view_load_uri(titlebar, web.page_url(titlebar_page).c_str());
    }

    platform::ViewOptions options;
    options.background = view_colour;
    const auto host_name = raw_host_name();
    // The host name goes into the user agent only when raw_host_name returns one.
    options.user_agent =
        content_user_agent(host_name ? std::optional<std::string_view>(*host_name) : std::nullopt);
    // The theme reporter becomes a start script when its embedded page is found; otherwise the
    // view has none.
    if (auto reporter = embedded_page(theme_reporter_file))
        options.start_scripts.push_back(*reporter);
    options.enable_media_stream = true;
    // Captures App by reference, as do the window-event handler above and the watchers below.
    options.permission_hook = [&app](platform::PermissionKind kind) {
        return content_permission(app, kind);
    };
    WebKitWebView* content = web.create_view(options);
    // The watchers are attached before the start address is loaded.
    watch_unread_count(app, content);
    window->add_view(content_view_label, content, std::nullopt);
    watch_reachability(app, content);
    answer_view_password_questions(app, content);
    // Navigation hooks (`allowed` and the frame and new-window rules), keys, zoom, find bar.
    set_up_content_view(app, *window);
    platform::load_by_program(content, start_uri);

    apply_frame(*window);
    // A hidden start leaves the window unpresented when a tray can bring it back, and minimises it
    // otherwise.
    if (!take_start_hidden())
        window->present();
    else if (!tray_host_present())
        window->minimize(); // no tray to come back from: in the task list instead
    return {};
}

} // namespace

ThemeColours theme_colours(Theme theme) {
    // Theme::shire gets its own pair; every other theme gets the dark pair (frame, view).
    if (theme == Theme::shire)
        return {"#cbbf9d", "#f1ead6"};
    return {"#26303a", "#0b0d10"};
}

platform::ShellWindow* main_window() {
    // Null when no Shell exists.
    if (!platform::Shell::exists())
        return nullptr;
    return platform::Shell::get().window(main_window_label);
}

WebKitWebView* main_view(const char* label) {
    auto* window = main_window();
    return window ? window->view(label) : nullptr;
}

namespace {

// A saved text that is not an address and why, for the first-run page to show (main thread).
std::optional<SavedAddressProblem> saved_address_problem;

} // namespace

Result<void> open_main(App& app, const std::optional<std::string>& address) {
    std::optional<Url> target;
    std::optional<std::string> problem;
    if (address) {
        // Parsed on the calling thread; a failure keeps the text and the parser's message, and the
        // first-run page opens instead.
        auto parsed = Url::parse(*address);
        if (parsed)
            target = std::move(*parsed);
        else
            problem = parsed.error();
    }
    // Locals are used by reference inside; the call waits until the lambda has run.
    return platform::run_on_main_and_wait([&]() -> Result<void> {
        auto& web = platform::Shell::get().web();
        const std::string uri = target ? target->href() : web.page_url(first_run_page);
        // The page asks for it through the bridge; its address carries nothing.
        saved_address_problem.reset();
        if (problem)
            saved_address_problem = SavedAddressProblem{*address, *problem};
        auto* window = main_window();
        WebKitWebView* content = window ? window->view(content_view_label) : nullptr;
        // A window without a content view goes through create_main, which adds one.
        if (window && content) {
            platform::load_by_program(content, uri);
            window->present();
            return {};
        }
        return create_main(app, uri);
    });
}

void saved_address_problem_command(App&, const CommandArgs&,
                                   const platform::CommandReplyPtr& reply) {
    // Resolves with the JSON text "null" when no problem is stored.
    if (!saved_address_problem)
        return reply->resolve("null");
    const nlohmann::json answer = {{"saved", saved_address_problem->saved},
                                   {"problem", saved_address_problem->problem}};
    // A compact dump (indent −1); the replace handler turns invalid UTF-8 in the saved text into
    // replacement characters instead of throwing.
    reply->resolve(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void choose_server_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    if (auto shown = open_main(app, std::nullopt); !shown)
        return reply->reject(shown.error());
    reply->resolve("null");
}

void show_main(App& app) {
    // Attention is cleared before the window is shown, and the server is copied before the hop to
    // the main thread.
    clear_attention();
    const auto server = app.settings.copy().server;
    bool shown = platform::run_on_main_and_wait([] {
        if (auto* window = main_window()) {
            window->present();
            return true;
        }
        return false;
    });
    // open_main's result is dropped; with no saved server it opens the first-run page.
    if (!shown)
        (void)open_main(app, server);
}

int frame_offset(platform::ShellWindow& window) {
    // An unknown state (an empty optional) counts as neither, giving FRAME_W = 4.
    if (platform::window_is_maximized(window.gtk()).value_or(false))
        return 0;
    if (platform::window_is_fullscreen(window.gtk()).value_or(false))
        return 0;
    return FRAME_W;
}

void apply_frame(platform::ShellWindow& window) {
    window.set_frame_width(frame_offset(window));
}

bool handle_window_event(App& app, platform::ShellWindow& window, platform::WindowEvent event) {
    // Events of other windows are left unhandled (false).
    if (window.label() != main_window_label)
        return false;
    switch (event) {
    case platform::WindowEvent::resized:
    case platform::WindowEvent::scale_changed: {
        apply_frame(window);
        const bool maximized = platform::window_is_maximized(window.gtk()).value_or(false);
        // The title-bar page gets "maximized" with "true" or "false" after every resize or scale
        // change, whether or not the state changed.
        platform::Shell::get().web().emit(window.view(titlebar_view_label), "maximized",
                                          maximized ? "true" : "false");
        note_window_place(app, window);
        return true;
    }
    case platform::WindowEvent::moved:
        note_window_place(app, window);
        return true;
    case platform::WindowEvent::close_requested:
        // Hidden in the tray, or minimised where there is none.
        close_main_window(app);
        return true;
    }
    // Any other event value is reported as unhandled.
    return false;
}

platform::PermissionAnswer content_permission(App& app, platform::PermissionKind kind) {
    if (kind != platform::PermissionKind::microphone)
        return platform::PermissionAnswer::undecided;
    // Only the microphone is decided here: allowed when app.server() yields a server, denied
    // otherwise; every other kind stays undecided.
    return app.server() ? platform::PermissionAnswer::allow : platform::PermissionAnswer::deny;
}

} // namespace zolvane
