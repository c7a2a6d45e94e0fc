#pragma once
// Looks at the X server's top-level windows from outside the program under test.

#include <string>
#include <vector>

namespace zolvane::test {

// Whether a mapped (viewable) window with this exact title exists on the display.
bool viewable_window_named(const std::string& title);

// Unmaps every window with this title, as a window manager does when it hides one.
void unmap_windows_named(const std::string& title);

// Moves the real pointer to root coordinates (x, y) and presses or releases the primary
// button there, as a user's hand would (XTest).
void fake_pointer_move(int x, int y);
void fake_primary_button(bool press);

// Presses the keys in order and releases them in reverse, as a user's hand would (XTest):
// {XK_Control_L, XK_r} is Ctrl+R. Key symbols are those of <X11/keysym.h>.
void fake_keys(const std::vector<unsigned long>& keysyms);
// Presses or releases one key.
void fake_key(unsigned long keysym, bool press);
// Types plain text (ASCII letters, digits and spaces).
void fake_typing(const std::string& text);
// Presses and releases a pointer button (1 primary, 3 secondary, 4/5 wheel up/down).
void fake_button_click(unsigned button);
// Gives the keyboard focus to the viewable top-level window with this title, as a window
// manager does; true once the X server says that window has it.
bool focus_windows_named(const std::string& title);

// Whether a window manager runs (one is needed for maximising).
bool window_manager_running();

} // namespace zolvane::test
