/*
 * Builds the tray icon with its menu, and the title-bar pop-up, from item specs; every click is
 * routed by id to handle_menu_event. The tray's status and toggle handles are kept in App for
 * refresh_tray_items. The Do-not-disturb handles are kept by their own module.
 */
#include "lib/window/tray_menu.hpp"

#include "core/agent_records/agent_status_text.hpp"
#include "core/desktop/app_info.hpp"
#include "core/url/url.hpp"
#include "lib/app/quitting.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/desktop/do_not_disturb.hpp"
#include "lib/window/app_icon.hpp"
#include "lib/window/main_window.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/web/navigation_hooks.hpp"
#include "platform/window/native_menu.hpp"
#include "platform/window/shell.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace zolvane {

namespace {

std::string toggle_label(bool on) {
    return on ? "Stop the agent" : "Start the agent";
}

platform::MenuHandler menu_handler(App& app) {
    return [&app](const std::string& id) {
        handle_menu_event(app, id);
    };
}

// Uses an app_id directory under XDG_RUNTIME_DIR; when that variable is unset or empty, it uses
// app_id plus "-icons" under the temp directory.
std::filesystem::path icon_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / app_id;
    return std::filesystem::temp_directory_path() / (std::string(app_id) + "-icons");
}

// Loads the content view's current URI again, but only when the view exists and its URI parses as
// a Url.
void reload_content() {
    WebKitWebView* content = main_view(content_view_label);
    if (!content)
        return;
    const char* uri = webkit_web_view_get_uri(content);
    if (!uri || !Url::parse(uri))
        return;
    platform::load_by_program(content, uri);
}

} // namespace

MenuActions& menu_actions() {
    static MenuActions actions;
    return actions;
}

Result<void> build_tray(App& app) {
    using platform::MenuItemSpec;
    std::vector<MenuItemSpec> specs{
        {"open", "Open Zolvane", true},        MenuItemSpec::separator(),
        {"status", "Agent: off", false},       {"toggle", toggle_label(false), true},
        {"link", "Link this computer…", true}, MenuItemSpec::separator(),
    };
    const auto quiet_items = do_not_disturb_menu_items(app);
    // Index of the first Do-not-disturb item, 6 here after the six fixed entries. The handles from
    // this index, quiet_items.size() of them, go to keep_do_not_disturb_menu_items.
    const std::size_t quiet_first = specs.size();
    specs.insert(specs.end(), quiet_items.begin(), quiet_items.end());
    specs.push_back(MenuItemSpec::separator());
    specs.push_back({"server", "Settings…", true});
    specs.push_back({"quit", "Quit Zolvane", true});
    auto menu = platform::build_menu(specs, menu_handler(app));
    if (!menu)
        return fail(menu.error());
    platform::GObjectPtr<GtkMenu> owned(menu->menu);
    platform::TrayIconOptions options;
    options.id = app_id;
    options.tooltip = "Zolvane";
    // Written at twice the size panels draw at, so they stay sharp at a scale of 2.
    auto icon = crisp_icon(app_icon().get(), 2);
    options.icon = icon.get();
    auto attention_icon = crisp_icon(app_icon_with_dot().get(), 2);
    options.attention_icon = attention_icon.get();
    options.icon_directory = icon_directory();
    auto tray = platform::TrayIcon::create(options, menu->menu);
    if (!tray)
        return fail(tray.error());
    // Items 2 and 3, counting separators, are the status and toggle entries. They start as "Agent:
    // off" and "Start the agent" until refresh_tray_items relabels them.
    platform::Shell::get().set_tray(std::move(*tray));
    *app.tray.lock() = TrayItems{menu->items[2], menu->items[3]};
    const auto quiet_begin = menu->items.begin() + static_cast<std::ptrdiff_t>(quiet_first);
    keep_do_not_disturb_menu_items(std::vector<platform::MenuItemHandle>(
        quiet_begin, quiet_begin + static_cast<std::ptrdiff_t>(quiet_items.size())));
    return {};
}

Result<void> titlebar_menu(App& app, double x, double y) {
    using platform::MenuItemSpec;
    Agent& agent = app.agent();
    // With a pending update version, the update item offers to install it instead of checking.
    const auto update = app.update.copy();
    const std::vector<MenuItemSpec> specs{
        {"status", agent_status_text(agent.current_state()), false},
        {"toggle", toggle_label(agent.is_on()), true},
        {"link", "Link this computer…", true},
        MenuItemSpec::separator(),
        {"reload", "Reload", true},
        {"update", update ? fmt::format("Install Zolvane {}…", *update) : "Check for updates…",
         true},
        {"server", "Settings…", true},
        MenuItemSpec::separator(),
        {"quit", "Quit Zolvane", true},
    };
    // The specs are made on the calling thread. Building and popping up the menu run on the main
    // thread, which this call waits for, so the captured references stay valid.
    return platform::run_on_main_and_wait([&]() -> Result<void> {
        auto* window = main_window();
        if (!window)
            return fail("the main window is missing");
        auto menu = platform::build_menu(specs, menu_handler(app));
        if (!menu)
            return fail(menu.error());
        platform::GObjectPtr<GtkMenu> owned(menu->menu);
        // Coordinates are rounded and shifted by the frame on both axes: x = 10.6 with a frame of
        // 4 gives 15.
        const int frame = frame_offset(*window);
        return platform::popup_menu_at(menu->menu, window->gtk(),
                                       static_cast<int>(std::lround(x)) + frame,
                                       static_cast<int>(std::lround(y)) + frame);
    });
}

void refresh_tray_items(App& app, const AgentState& state) {
    {
        // Scoped so the tray lock is released before report_status runs.
        auto tray = app.tray.lock();
        // Empty until build_tray stores the items; then only the status report happens.
        if (*tray) {
            platform::set_menu_item_label((*tray)->status, agent_status_text(state));
            platform::set_menu_item_label((*tray)->toggle, toggle_label(app.agent().is_on()));
        }
    }
    report_status(app);
}

// The toggle, link and update ids run their MenuActions entry only when it is set. Any other id,
// Do-not-disturb ones included, goes to handle_do_not_disturb_menu_event, and its result is
// discarded.
void handle_menu_event(App& app, const std::string& id) {
    auto& actions = menu_actions();
    if (id == "open") {
        show_main(app);
    } else if (id == "server") {
        (void)open_main(app, std::nullopt);
    } else if (id == "reload") {
        reload_content();
    } else if (id == "quit") {
        request_quit(app);
    } else if (id == "toggle") {
        if (actions.toggle)
            actions.toggle(app);
    } else if (id == "link") {
        if (actions.link)
            actions.link(app);
    } else if (id == "update") {
        if (actions.update)
            actions.update(app);
    } else {
        (void)handle_do_not_disturb_menu_event(app, id);
    }
}

} // namespace zolvane
