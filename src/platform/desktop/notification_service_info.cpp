/*
 * Asks the desktop notification service in a chain of asynchronous steps: get the session bus,
 * call GetServerInformation, then GetCapabilities. Each step hands a single heap Asking record to
 * the next. Each callback takes ownership of the record at once. A failed step calls finish, which
 * runs the caller's function with whatever was gathered so far. The record also holds the
 * connection for the length of the chain.
 */
#include "platform/desktop/notification_service_info.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <memory>

namespace zolvane::platform {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
// Each of the two D-Bus calls gives up after this long, so once the bus is there the chain ends
// within about four seconds.
constexpr int timeout_ms = 2000;

struct Asking {
    std::function<void(NotificationServiceInfo)> done;
    NotificationServiceInfo info;
    GObjectPtr<GDBusConnection> bus;
};

void finish(std::unique_ptr<Asking> asking) {
    asking->done(std::move(asking->info));
}

// Capabilities are optional: if this call fails, the server details found earlier are still
// reported.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    GErrorPtr error(raw);
    if (reply) {
        GVariantIter* iter = nullptr;
        const gchar* capability = nullptr;
        // '&s' borrows each string from the reply, so each is copied into the vector before the
        // reply is unreffed.
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &capability))
            asking->info.capabilities.emplace_back(capability);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    finish(std::move(asking));
}

void on_information(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    GErrorPtr error(raw);
    // No answer leaves present false and the strings empty.
    if (!reply)
        return finish(std::move(asking));
    const gchar* name = nullptr;
    const gchar* vendor = nullptr;
    const gchar* version = nullptr;
    const gchar* spec = nullptr;
    // spec is read to match the (ssss) reply but is not kept.
    g_variant_get(reply, "(&s&s&s&s)", &name, &vendor, &version, &spec);
    asking->info.present = true;
    asking->info.name = name;
    asking->info.vendor = vendor;
    asking->info.version = version;
    g_variant_unref(reply);
    // release hands the record to on_capabilities; the connection stays alive through the record's
    // own reference.
    g_dbus_connection_call(G_DBUS_CONNECTION(bus), service, path, service, "GetCapabilities",
                           nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                           nullptr, on_capabilities, asking.release());
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    GError* raw = nullptr;
    asking->bus = adopt(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    // Without a bus, done still runs, with present false.
    if (!asking->bus)
        return finish(std::move(asking));
    GDBusConnection* bus = asking->bus.get();
    g_dbus_connection_call(bus, service, path, service, "GetServerInformation", nullptr,
                           G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
                           on_information, asking.release());
}

} // namespace

void ask_notification_service(std::function<void(NotificationServiceInfo)> done) {
    // No cancellable is passed, so nothing stops the chain once started, and done always runs
    // exactly once.
    auto* asking = new Asking{std::move(done), {}, nullptr};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, asking);
}

} // namespace zolvane::platform
