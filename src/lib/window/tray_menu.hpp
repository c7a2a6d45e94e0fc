#pragma once
// The tray icon with its menu, the title-bar pop-up menu, and the one handler of both menus'
// items.

#include "core/agent_records/agent_state.hpp"
#include "core/result.hpp"
#include "lib/app/app_state.hpp"

#include <functional>
#include <string>

namespace zolvane {

// Builds the tray menu and icon and keeps the status and toggle items in App.
Result<void> build_tray(App& app);

// Pops the title-bar menu up under the page's (x, y), shifted by the frame. Main thread.
Result<void> titlebar_menu(App& app, double x, double y);

// Relabels the tray's status and toggle items, then reports status. Main thread.
void refresh_tray_items(App& app, const AgentState& state);

// The menu-event handler for the items of both menus.
void handle_menu_event(App& app, const std::string& id);

// The items whose work lives with other parts of the application ("toggle", "link",
// "update") are wired in by those parts at start-up; an item without an action does nothing.
struct MenuActions {
    std::function<void(App&)> toggle;
    std::function<void(App&)> link;
    std::function<void(App&)> update;
};
MenuActions& menu_actions();

} // namespace zolvane
