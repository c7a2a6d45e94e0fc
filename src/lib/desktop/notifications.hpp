#pragma once
// Desktop notifications of the server's pages: only the saved server's origin may show them,
// and only while the user's switch (our state key "notifications") is on. Each goes to the
// desktop's notification service; a click runs the page's handler and brings the window
// forward. The service is shared with the other desktop notices (downloads).

#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "platform/desktop/desktop_notifier.hpp"

#include <webkit2/webkit2.h>

namespace zolvane {

inline constexpr const char* notifications_state_key = "notifications";

// The switch; on when never set.
bool notifications_enabled(App& app);
// Saves the switch and applies it to the server's pages from their next load. Any thread.
Result<void> set_notifications_enabled(App& app, bool on);

// Main thread, before the window is made: the notification service, the permissions, and
// every view made later gets them.
void start_notifications(App& app);
// Applies the saved server and the switch to the permissions. Any thread.
void notifications_follow_server(App& app);
// The same after the saved server changed: the content view's next page starts in a new web
// process, so that the new origin is granted from its first load. Any thread.
void notifications_follow_new_server(App& app);

// The desktop's notification service (main thread); made by start_notifications.
platform::DesktopNotifier* desktop_notifier();

} // namespace zolvane
