#pragma once
// Whether a tray is there to hold our icon: the StatusNotifierWatcher on the session bus with
// at least one host registered. Followed as the watcher and its hosts come and go (the name's
// owner, the watcher's host signals and its property changes). Main thread only.

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace zolvane::platform {

class TrayHostWatch {
public:
    using OnChange = std::function<void(bool present)>;

    // Asks the bus once before it returns (bounded by a short timeout), so that present() is
    // right from the start; no session bus: never present. `on_change` runs on later changes.
    explicit TrayHostWatch(OnChange on_change);
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    bool present() const { return m_present; }

private:
    static void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer);
    static void on_name_vanished(GDBusConnection*, const gchar*, gpointer);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* parameters, gpointer);
    void ask_watcher();
    void set_present(bool present);

    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<GCancellable> m_cancel;
    guint m_name_watch = 0;
    guint m_signal_subscription = 0;
    guint m_properties_subscription = 0;
    bool m_present = false;
    OnChange m_on_change;
    // Tells late D-Bus answers whether the watch still exists.
    std::shared_ptr<TrayHostWatch*> m_self;
};

} // namespace zolvane::platform
