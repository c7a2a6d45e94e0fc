#pragma once
// The main window's place across starts: saved under the key "window" of our state file while
// the window moves, changes size or is maximised, and given back at the next start within the
// screen there is then.

#include "lib/app/app_state.hpp"
#include "platform/window/shell_window.hpp"

namespace zolvane {

// Before the window is first shown: where it was at the end of the last run. Main thread.
void restore_window_place(App& app, platform::ShellWindow& window);

// After a move, resize or change of state: saves the place a moment later, once the window
// manager has settled it. Main thread.
void note_window_place(App& app, platform::ShellWindow& window);

// Saves the place now (the window is about to be hidden). Main thread.
void save_window_place(App& app, platform::ShellWindow& window);

} // namespace zolvane
