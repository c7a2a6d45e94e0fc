#pragma once
// The launcher's own menu (the desktop file's actions): what each does in the running program.
// A second start hands its action over the session bus; a first start does it once started.

#include "core/desktop/command_line.hpp"
#include "lib/app/app_state.hpp"

#include <optional>

namespace zolvane {

// Main thread.
void run_desktop_action(App& app, DesktopAction action);

// The first start's own action, kept until start-up is done.
void set_start_action(std::optional<DesktopAction> action);
std::optional<DesktopAction> take_start_action();

} // namespace zolvane
