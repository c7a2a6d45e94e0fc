#pragma once
// The default window icon: 32 × 32 RGBA, built into the program.

#include "platform/runtime/glib_handle.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace zolvane {

platform::GObjectPtr<GdkPixbuf> app_icon();

} // namespace zolvane

namespace zolvane {

// The same icon with a dot in its lower right corner: the tray's attention state.
platform::GObjectPtr<GdkPixbuf> app_icon_with_dot();

} // namespace zolvane

namespace zolvane {

// The icon at `size` × `size` pixels with `text` (the unread count's short text, "1" to "9+")
// in a badge in its lower right corner; an empty text gives the plain icon.
platform::GObjectPtr<GdkPixbuf> app_icon_with_count(const std::string& text, int size = 32);

// `icon` enlarged `times` times pixel for pixel: the icon is drawn on a 32-pixel grid, so this
// keeps it sharp where a panel or window manager wants it larger (at a scale of 2 and beyond).
platform::GObjectPtr<GdkPixbuf> crisp_icon(GdkPixbuf* icon, int times);

} // namespace zolvane
