#pragma once
// Quitting: "Quit Zolvane" in the menus, and SIGTERM, SIGINT or SIGHUP, which do the same.

#include "lib/app/app_state.hpp"

#include <chrono>

namespace zolvane {

// How long a link or folder run of the tool is given to end after SIGTERM.
inline constexpr std::chrono::seconds tool_run_grace{3};

// Ends the running link and folder runs of the tool (their outcome is not reported) and stops
// the agent, both off the main thread, then ends the event loop with status 0. A second
// request while that runs ends them at once (SIGKILL). Main thread.
void request_quit(App& app);

// Makes SIGTERM, SIGINT and SIGHUP request a quit. Main thread, once.
void quit_on_signals(App& app);

} // namespace zolvane
