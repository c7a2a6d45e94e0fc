#pragma once
// Whether a tray holds our icon. Without one nothing may leave the user with an invisible
// program: closing the window minimises it (it stays in the task list), a hidden start starts
// minimised, and a window hidden in a tray that goes away comes back minimised. Main thread.

#include "lib/app/app_state.hpp"

namespace zolvane {

// Follows the desktop's tray from now on; asks once before it returns.
void start_tray_host_watch(App& app);
// A tray host is there now (false before start_tray_host_watch).
bool tray_host_present();

// Closing the window: hidden with a tray, minimised without.
void close_main_window(App& app);

} // namespace zolvane
