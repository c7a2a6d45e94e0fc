#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Without a bus or a service every call quietly does
// nothing. Texts are cut to a sane size, and the body is escaped where the service reads
// markup. Main thread only.

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zolvane::platform {

// The "urgency" hint's levels.
enum class NotificationUrgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

struct DesktopNotification {
    std::string app_name;
    std::string app_icon; // an icon name or a file:// URI
    std::string summary;
    std::string body;
    std::string desktop_entry; // the "desktop-entry" hint, without ".desktop"
    NotificationUrgency urgency = NotificationUrgency::normal; // the "urgency" hint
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

    // Shows `notification`, in place of `replaces` when that one is still shown. Gives 0 (and
    // shows nothing) without a bus or while notifications are held back.
    Handle notify(DesktopNotification notification, Handle replaces = 0);
    // Asked before each notification: true holds it back (nothing is shown or kept).
    void set_hold_back(std::function<bool()> hold_back) { m_hold_back = std::move(hold_back); }
    // Withdraws a notification; unknown handles are ignored.
    void close(Handle handle);
    // Forgets a handle without withdrawing it (its callbacks will not run).
    void forget(Handle handle);
    // How many notifications it keeps track of (shown, on their way or waiting).
    std::size_t tracked() const { return m_entries.size(); }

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
    // The service's capabilities decide how the body is sent; asked before the first one.
    void ask_capabilities();
    void send_waiting();
    void send(Handle handle, std::uint32_t replaces_id);
    void got_id(Handle handle, std::uint32_t id);
    void close_id(std::uint32_t id);
    Entry* by_server_id(std::uint32_t id, Handle* handle = nullptr);

    GObjectPtr<GCancellable> m_cancel;
    GObjectPtr<GDBusConnection> m_bus;
    bool m_bus_failed = false;
    bool m_asking = false;
    bool m_capabilities_known = false;
    bool m_body_markup = false; // the service shows the body as markup
    std::function<bool()> m_hold_back;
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
