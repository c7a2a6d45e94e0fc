#pragma once
// Window operations shared by the page bridge and the native window: state queries, maximise,
// and moves and resizes started from a real button press.

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace zolvane::platform {

// None when the window has no GDK window yet (not realised).
std::optional<bool> window_is_maximized(GtkWindow* window);
std::optional<bool> window_is_fullscreen(GtkWindow* window);
void toggle_maximize(GtkWindow* window);

// Remembers the last button press on `widget` while the button is held (cleared on release).
void track_button_presses(GtkWidget* widget);
// The held press on `widget`, or null.
const GdkEventButton* held_button_press(GtkWidget* widget);

// Starts a window-manager move or resize with a held press; false when there is none.
bool begin_move_with_press(GtkWindow* window, const GdkEventButton* press);
bool begin_resize_with_press(GtkWindow* window, GdkWindowEdge edge, const GdkEventButton* press);

// "north", "south", "east", "west", "north-east", "north-west", "south-east", "south-west".
std::optional<GdkWindowEdge> parse_window_edge(std::string_view name);

} // namespace zolvane::platform
