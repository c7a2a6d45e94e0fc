#pragma once
// The default window icon: 32 × 32 RGBA, built into the program.

#include "platform/glib_handle.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zolvane {

platform::GObjectPtr<GdkPixbuf> app_icon();

} // namespace zolvane
