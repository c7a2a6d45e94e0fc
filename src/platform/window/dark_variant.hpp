#pragma once
// GTK's dark variant of its theme, for the native pieces (menus, message boxes, the folder
// chooser) that should match a dark look of the pages.

namespace zolvane::platform {

// Main thread, after GTK is initialised.
void prefer_dark_variant(bool dark);

} // namespace zolvane::platform
