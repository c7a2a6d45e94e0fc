#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Without a bus or a service every call quietly does
// nothing. Main thread only.

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zolvane::platform {

struct DesktopNotification {
    std::string app_name;
    std::string app_icon; // an icon name or a file:// URI
    std::string summary;
    std::string body;
    std::string desktop_entry; // the "desktop-entry" hint, without ".desktop"
    // (key, label) pairs; the key "default" is the click on the notification itself.
    std::vector<std::pair<std::string, std::string>> actions;
    std::function<void(const std::string& key)> on_action;
    std::function<void()> on_closed; // closed by the service or the user, not by close()
};

class DesktopNotifier {
public:
    // Our own number for a notification, valid until it is closed.
    using Handle = std::uint64_t;

    DesktopNotifier();
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows `notification`, in place of `replaces` when that one is still shown.
    Handle notify(DesktopNotification notification, Handle replaces = 0);
    // Withdraws a notification; unknown handles are ignored.
    void close(Handle handle);
    // Forgets a handle without withdrawing it (its callbacks will not run).
    void forget(Handle handle);

private:
    struct Entry {
        DesktopNotification notification;
        std::uint32_t server_id = 0;
        bool sent = false;            // the Notify call is on its way or answered
        bool close_wanted = false;    // close() came before the server's id
        std::string activation_token; // sent by the service just before an action
    };
    static void on_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* parameters, gpointer self);
    void send(Handle handle, std::uint32_t replaces_id);
    void got_id(Handle handle, std::uint32_t id);
    void close_id(std::uint32_t id);
    Entry* by_server_id(std::uint32_t id, Handle* handle = nullptr);

    GObjectPtr<GCancellable> m_cancel;
    GObjectPtr<GDBusConnection> m_bus;
    bool m_bus_failed = false;
    guint m_action_subscription = 0;
    guint m_closed_subscription = 0;
    guint m_token_subscription = 0;
    Handle m_next = 1;
    std::map<Handle, Entry> m_entries;
    // Sent before the bus was there: (handle, the server id it replaces).
    std::vector<std::pair<Handle, Handle>> m_waiting;
    // Tells late D-Bus answers whether we are still alive.
    std::shared_ptr<DesktopNotifier*> m_self;
};

} // namespace zolvane::platform
