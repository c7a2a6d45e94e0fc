#pragma once
// "Do not disturb" in the running program: while it is on, the desktop's notification service
// gets nothing from us (no banners, no attention asked); the unread count still shows. The
// user's choice is kept in our state file; a chosen end switches it off by itself.

#include "core/desktop/do_not_disturb.hpp"
#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "platform/window/native_menu.hpp"

#include <string>
#include <vector>

namespace zolvane {

// The stored choice (off once its end has passed).
DoNotDisturb do_not_disturb(App& app);
// On now.
bool quiet_now(App& app);

// Saves the choice, relabels the tray and tells the pages. Main thread.
Result<void> choose_do_not_disturb(App& app, QuietSpan span);

// Main thread, after start_notifications: holds notifications back while on, and switches a
// stored choice off when its end comes.
void start_do_not_disturb(App& app);

// The tray menu's items (a check item and the two timed choices), the handles of those items
// once built (in the same order), and their menu events; false for another item's id.
std::vector<platform::MenuItemSpec> do_not_disturb_menu_items(App& app);
void keep_do_not_disturb_menu_items(std::vector<platform::MenuItemHandle> items);
bool handle_do_not_disturb_menu_event(App& app, const std::string& id);

} // namespace zolvane
