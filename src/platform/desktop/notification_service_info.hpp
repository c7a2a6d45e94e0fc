#pragma once
// Which notification service the desktop runs (org.freedesktop.Notifications on the session
// bus): its name, vendor and version, and what it can do. Main thread.

#include <functional>
#include <string>
#include <vector>

namespace zolvane::platform {

struct NotificationServiceInfo {
    bool present = false; // false: no bus, no service, or no answer in time
    std::string name;
    std::string vendor;
    std::string version;
    std::vector<std::string> capabilities;
};

// Asks the service; `done` runs on the main thread with what it said (within a few seconds).
void ask_notification_service(std::function<void(NotificationServiceInfo)> done);

} // namespace zolvane::platform
