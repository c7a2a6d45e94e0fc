#pragma once
// The launcher's badge: the com.canonical.Unity.LauncherEntry "Update" signal on the session
// bus, which docks and task managers read for the count on the program's icon. The object
// also answers "Query" with the last properties. Without a bus it quietly does nothing.
// Main thread only.

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zolvane::platform {

struct LauncherBadge {
    std::int64_t count = 0;
    bool count_visible = false;
    bool urgent = false;
    bool operator==(const LauncherBadge&) const = default;
};

class LauncherEntry {
public:
    // `app_uri`: "application://" and the desktop file's name; `object_path`: where the
    // signal comes from.
    LauncherEntry(std::string app_uri, std::string object_path);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // Sends the badge when it differs from the last one sent (or once the bus is there).
    void set(const LauncherBadge& badge);
    const LauncherBadge& badge() const { return m_badge; }

private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer data);
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer self);
    GVariant* properties() const;
    void send();

    std::string m_app_uri;
    std::string m_object_path;
    GObjectPtr<GCancellable> m_cancel;
    GObjectPtr<GDBusConnection> m_bus;
    guint m_registration = 0;
    LauncherBadge m_badge;
    bool m_changed = false; // set before the bus was there
    std::shared_ptr<LauncherEntry*> m_self;
};

} // namespace zolvane::platform
