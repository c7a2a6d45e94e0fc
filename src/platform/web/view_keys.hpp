#pragma once
// Keyboard and wheel hooks of a widget (a web view, a bar of ours).

#include <gtk/gtk.h>

#include <functional>

namespace zolvane::platform {

// True when the key was used; it then goes no further.
using KeyHandler = std::function<bool(const GdkEventKey& key)>;

// Calls `handler` before the widget sees the key (for a web view: before its page does).
void on_key_first(GtkWidget* widget, KeyHandler handler);

// Calls `handler` for keys the widget left unhandled. A web view hands a key back this way
// once its page has not used it, so a page gets the keys it handles first.
void on_key_unhandled(GtkWidget* widget, KeyHandler handler);

// Calls `handler` with -1 (towards the user: in) or +1 (away: out) for each whole step of a
// wheel turned with Ctrl held; such wheel events go no further.
void on_ctrl_wheel(GtkWidget* widget, std::function<void(int direction)> handler);

} // namespace zolvane::platform
