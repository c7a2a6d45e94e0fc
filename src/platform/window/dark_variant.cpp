/*
 * Sets GTK's application-wide preference for the dark variant. It writes the setting only when the
 * value differs from the current one, and does nothing when there are no default settings.
 */
#include "platform/window/dark_variant.hpp"

#include <gtk/gtk.h>

namespace zolvane::platform {

void prefer_dark_variant(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr)
        return;
    gboolean now = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
    if (static_cast<bool>(now) != dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

} // namespace zolvane::platform
