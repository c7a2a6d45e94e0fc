/*
 * Creates or reuses the main shell window and its two web views: a titlebar view of the shell's
 * own page, and a content view for the server or the first-run page. open_main parses the address
 * on the caller's thread, then on the main thread either loads it into the existing content view
 * or builds the window. show_main only presents the window and falls back to open_main. Window
 * events keep the frame width and the titlebar's maximized flag current, and a close request only
 * hides the window.
 */
#include "lib/main_window.hpp"

#include "core/url.hpp"
#include "core/user_agent.hpp"
#include "lib/attention.hpp"
#include "lib/launch_mode.hpp"
#include "lib/navigation_policy.hpp"
#include "lib/reachability.hpp"
#include "lib/shell_config.hpp"
#include "platform/main_thread.hpp"
#include "platform/shell.hpp"
#include "platform/window_ops.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

// Runs on the main thread, because open_main calls it through run_on_main_and_wait. It reuses a
// window found under main_window_label and an existing titlebar view, but always makes a new
// content view; open_main therefore calls it only when the window or its content view is missing.
Result<void> create_main(App& app, const std::string& start_uri) {
    auto& shell = platform::Shell::get();
    auto& web = shell.web();
    const ThemeColours colours = theme_colours(app.theme.copy());
    const GdkRGBA view_colour = platform::parse_colour(colours.view);

    platform::ShellWindow* window = shell.window(main_window_label);
    if (!window) {
        platform::WindowOptions options;
        options.title = "Zolvane";
        options.width = initial_width;
        options.height = initial_height;
        options.min_width = min_width;
        options.min_height = min_height;
        options.decorated = false;
        options.background = platform::parse_colour(colours.frame);
        auto created =
            shell.create_window(main_window_label, options,
                                [&app](platform::ShellWindow& target, platform::WindowEvent event) {
                                    return handle_window_event(app, target, event);
                                });
        if (!created)
            return fail(created.error());
        window = *created;
    }

    // Both views start loading at once, each in its own web process.
    WebKitWebView* titlebar = window->view(titlebar_view_label);
    if (!titlebar) {
        platform::ViewOptions options;
        options.background = view_colour;
        options.lightweight = true;
        titlebar = web.create_view(options);
        window->add_view(titlebar_view_label, titlebar, TITLE_H);
        webkit_web_view_load_uri(titlebar, web.page_url(titlebar_page).c_str());
    }

    platform::ViewOptions options;
    options.background = view_colour;
    const auto host_name = raw_host_name();
    // The user agent carries the host name only when raw_host_name has one.
    options.user_agent =
        content_user_agent(host_name ? std::optional<std::string_view>(*host_name) : std::nullopt);
    if (auto reporter = embedded_page(theme_reporter_file))
        options.start_scripts.push_back(*reporter);
    options.enable_media_stream = true;
    // Both hooks capture the App by reference, so the App must outlive the content view.
    options.navigation_policy = [&app](const std::string& uri) {
        return allowed(app, uri);
    };
    options.permission_hook = [&app](platform::PermissionKind kind) {
        return content_permission(app, kind);
    };
    WebKitWebView* content = web.create_view(options);
    window->add_view(content_view_label, content, std::nullopt);
    // Reachability watching is attached before the load starts, so it is in place for the first
    // page.
    watch_reachability(app, content);
    webkit_web_view_load_uri(content, start_uri.c_str());

    apply_frame(*window);
    // take_start_hidden decides whether this creation leaves the window hidden.
    if (!take_start_hidden())
        window->present();
    return {};
}

} // namespace

ThemeColours theme_colours(Theme theme) {
    // shire gets its own pair of colours, and every other theme gets the second pair.
    if (theme == Theme::shire)
        return {"#cbbf9d", "#f1ead6"};
    return {"#26303a", "#0b0d10"};
}

platform::ShellWindow* main_window() {
    // Existence is checked first, so a caller that runs before the shell is up gets null instead
    // of calling Shell::get.
    if (!platform::Shell::exists())
        return nullptr;
    return platform::Shell::get().window(main_window_label);
}

WebKitWebView* main_view(const char* label) {
    auto* window = main_window();
    return window ? window->view(label) : nullptr;
}

Result<void> open_main(App& app, const std::optional<std::string>& address) {
    std::optional<Url> target;
    if (address) {
        // Parsing happens on the caller's thread. A bad address fails as "<address>: <error>" and
        // nothing is sent to the main thread.
        auto parsed = Url::parse(*address);
        if (!parsed)
            return fail(fmt::format("{}: {}", *address, parsed.error()));
        target = std::move(*parsed);
    }
    // Waiting for the main thread keeps the by-reference captures of app and target valid. With no
    // address, the first-run page is loaded.
    return platform::run_on_main_and_wait([&app, &target]() -> Result<void> {
        auto& web = platform::Shell::get().web();
        const std::string uri = target ? target->href() : web.page_url(first_run_page);
        auto* window = main_window();
        WebKitWebView* content = window ? window->view(content_view_label) : nullptr;
        if (window && content) {
            webkit_web_view_load_uri(content, uri.c_str());
            window->present();
            return {};
        }
        return create_main(app, uri);
    });
}

void show_main(App& app) {
    // Attention is cleared even when the window has to be created. The server is copied before
    // switching threads; without a window it is opened, or the first-run page is opened when none
    // is saved. A failure from open_main is dropped.
    clear_attention();
    const auto server = app.settings.copy().server;
    bool shown = platform::run_on_main_and_wait([] {
        if (auto* window = main_window()) {
            window->present();
            return true;
        }
        return false;
    });
    if (!shown)
        (void)open_main(app, server);
}

int frame_offset(platform::ShellWindow& window) {
    // A state that cannot be read counts as neither maximized nor fullscreen, so the frame stays
    // at FRAME_W.
    if (platform::window_is_maximized(window.gtk()).value_or(false))
        return 0;
    if (platform::window_is_fullscreen(window.gtk()).value_or(false))
        return 0;
    return FRAME_W;
}

void apply_frame(platform::ShellWindow& window) {
    window.set_frame_width(frame_offset(window));
}

bool handle_window_event(App&, platform::ShellWindow& window, platform::WindowEvent event) {
    // Events from other windows are left unhandled and return false.
    if (window.label() != main_window_label)
        return false;
    switch (event) {
    case platform::WindowEvent::resized:
    case platform::WindowEvent::scale_changed: {
        // A resize or a scale change can follow maximizing or leaving it. The frame is therefore
        // reapplied, and the titlebar page is told "maximized" as "true" or "false".
        apply_frame(window);
        const bool maximized = platform::window_is_maximized(window.gtk()).value_or(false);
        platform::Shell::get().web().emit(window.view(titlebar_view_label), "maximized",
                                          maximized ? "true" : "false");
        return true;
    }
    case platform::WindowEvent::close_requested:
        // Closing only hides the window, so its views and their pages stay, and show_main presents
        // the same window again.
        window.hide();
        return true;
    }
    return false;
}

platform::PermissionAnswer content_permission(App& app, platform::PermissionKind kind) {
    // Only microphone requests are decided: they are allowed when a server is saved and denied
    // otherwise. Every other kind is left undecided.
    if (kind != platform::PermissionKind::microphone)
        return platform::PermissionAnswer::undecided;
    return app.settings.copy().server ? platform::PermissionAnswer::allow
                                      : platform::PermissionAnswer::deny;
}

} // namespace zolvane
