#include "platform/desktop/clipboard.hpp"

#include <gtk/gtk.h>

namespace zolvane::platform {

void copy_to_clipboard(const std::string& text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Stays pasteable after the program ends where a clipboard manager keeps it.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

} // namespace zolvane::platform
