#pragma once
// The server page's unread count on the desktop: the launcher's badge (the LauncherEntry
// signal) and the tray icon with the number drawn on it. The page tells it through the
// Badging API, or failing that through a title that starts with "(N) "; only the saved
// server's top document is heard. The window's own title stays "Zolvane".

#include "lib/app/app_state.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>

namespace zolvane {

// The desktop file's address for the launcher, and where our signal comes from.
inline constexpr const char* launcher_app_uri = "application://org.zolvane.desktop.desktop";
inline constexpr const char* launcher_object_path = "/org/zolvane/desktop/LauncherEntry";

// Hears the content view's page from its next load on. Main thread, before the view loads.
void watch_unread_count(App& app, WebKitWebView* content);

// The count shown now (0: none); a badge without a number counts as none here.
std::int64_t unread_count_shown();

} // namespace zolvane
