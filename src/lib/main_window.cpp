#include "lib/main_window.hpp"

#include "core/url.hpp"
#include "core/user_agent.hpp"
#include "lib/attention.hpp"
#include "lib/launch_mode.hpp"
#include "lib/navigation_policy.hpp"
#include "lib/shell_config.hpp"
#include "platform/main_thread.hpp"
#include "platform/shell.hpp"
#include "platform/window_ops.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

// The content view starts loading once the title-bar view has committed its page: two views
// of one context starting in the same instant have been seen to mix up their content.
struct PendingLoad {
    std::string uri;
    bool titlebar_ready = false;
};

PendingLoad* pending_load(WebKitWebView* content) {
    return static_cast<PendingLoad*>(g_object_get_data(G_OBJECT(content), "pending-load"));
}

void load_content(WebKitWebView* content, const std::string& uri) {
    auto* pending = pending_load(content);
    if (pending && !pending->titlebar_ready) {
        pending->uri = uri;
        return;
    }
    webkit_web_view_load_uri(content, uri.c_str());
}

void on_titlebar_load(WebKitWebView*, WebKitLoadEvent event, gpointer content) {
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
        return;
    auto* pending = pending_load(WEBKIT_WEB_VIEW(content));
    if (!pending || pending->titlebar_ready)
        return;
    pending->titlebar_ready = true;
    if (!pending->uri.empty())
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(content), pending->uri.c_str());
}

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

    WebKitWebView* titlebar = window->view(titlebar_view_label);
    const bool titlebar_existed = titlebar != nullptr;
    if (!titlebar) {
        platform::ViewOptions options;
        options.background = view_colour;
        titlebar = web.create_view(options);
        window->add_view(titlebar_view_label, titlebar, TITLE_H);
        webkit_web_view_load_uri(titlebar, web.page_url(titlebar_page).c_str());
    }

    platform::ViewOptions options;
    options.background = view_colour;
    const auto host_name = raw_host_name();
    options.user_agent =
        content_user_agent(host_name ? std::optional<std::string_view>(*host_name) : std::nullopt);
    if (auto reporter = embedded_page(theme_reporter_file))
        options.start_scripts.push_back(*reporter);
    options.enable_media_stream = true;
    options.navigation_policy = [&app](const std::string& uri) {
        return allowed(app, uri);
    };
    options.permission_hook = [&app](platform::PermissionKind kind) {
        return content_permission(app, kind);
    };
    WebKitWebView* content = web.create_view(options);
    g_object_set_data_full(G_OBJECT(content), "pending-load", new PendingLoad{{}, titlebar_existed},
                           [](gpointer data) { delete static_cast<PendingLoad*>(data); });
    g_signal_connect_object(titlebar, "load-changed", G_CALLBACK(on_titlebar_load), content,
                            GConnectFlags{});
    window->add_view(content_view_label, content, std::nullopt);
    load_content(content, start_uri);

    apply_frame(*window);
    if (!take_start_hidden())
        window->present();
    return {};
}

} // namespace

ThemeColours theme_colours(Theme theme) {
    if (theme == Theme::shire)
        return {"#cbbf9d", "#f1ead6"};
    return {"#26303a", "#0b0d10"};
}

platform::ShellWindow* main_window() {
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
        auto parsed = Url::parse(*address);
        if (!parsed)
            return fail(fmt::format("{}: {}", *address, parsed.error()));
        target = std::move(*parsed);
    }
    return platform::run_on_main_and_wait([&app, &target]() -> Result<void> {
        auto& web = platform::Shell::get().web();
        const std::string uri = target ? target->href() : web.page_url(first_run_page);
        auto* window = main_window();
        WebKitWebView* content = window ? window->view(content_view_label) : nullptr;
        if (window && content) {
            load_content(content, uri);
            window->present();
            return {};
        }
        return create_main(app, uri);
    });
}

void show_main(App& app) {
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
    if (window.label() != main_window_label)
        return false;
    switch (event) {
    case platform::WindowEvent::resized:
    case platform::WindowEvent::scale_changed: {
        apply_frame(window);
        const bool maximized = platform::window_is_maximized(window.gtk()).value_or(false);
        platform::Shell::get().web().emit(window.view(titlebar_view_label), "maximized",
                                          maximized ? "true" : "false");
        return true;
    }
    case platform::WindowEvent::close_requested:
        window.hide();
        return true;
    }
    return false;
}

platform::PermissionAnswer content_permission(App& app, platform::PermissionKind kind) {
    if (kind != platform::PermissionKind::microphone)
        return platform::PermissionAnswer::undecided;
    return app.settings.copy().server ? platform::PermissionAnswer::allow
                                      : platform::PermissionAnswer::deny;
}

} // namespace zolvane
