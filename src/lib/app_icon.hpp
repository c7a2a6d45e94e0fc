#pragma once
// The default window icon: 32 × 32 RGBA, drawn from code so it needs no file at run time.

#include "platform/glib_handle.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zolvane {

platform::GObjectPtr<GdkPixbuf> app_icon();

} // namespace zolvane
