#pragma once
// Looks at the X server's top-level windows from outside the program under test.

#include <string>

namespace zolvane::test {

// Whether a mapped (viewable) window with this exact title exists on the display.
bool viewable_window_named(const std::string& title);

// Unmaps every window with this title, as a window manager does when it hides one.
void unmap_windows_named(const std::string& title);

// Moves the real pointer to root coordinates (x, y) and presses or releases the primary
// button there, as a user's hand would (XTest).
void fake_pointer_move(int x, int y);
void fake_primary_button(bool press);

// Whether a window manager runs (one is needed for maximising).
bool window_manager_running();

} // namespace zolvane::test
