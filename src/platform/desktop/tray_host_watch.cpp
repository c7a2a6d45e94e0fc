/*
 * Tracks whether a StatusNotifierWatcher with a registered host is on the session bus. The
 * constructor reads the watcher's property once and waits for the answer. It then subscribes to
 * the watcher's own signals, to its PropertiesChanged and to the owner of its name. Each later
 * event either sets presence directly or asks the property again asynchronously through
 * ask_watcher, and set_present reports only real changes. Every callback gets its own heap Token
 * sharing m_self. The destructor nulls the pointer they share, so events and replies arriving
 * afterwards find null and do nothing.
 */
#include "platform/desktop/tray_host_watch.hpp"

#include "platform/desktop/single_instance.hpp"

#include <string_view>

namespace zolvane::platform {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";
constexpr const char* host_property = "IsStatusNotifierHostRegistered";
// Start-up waits this long at most for the first answer.
constexpr int first_answer_timeout_ms = 2000;
// Later queries are asynchronous and block nothing, so they may wait longer.
constexpr int answer_timeout_ms = 5000;

using Token = std::shared_ptr<TrayHostWatch*>;

// The property's value from a Get reply "(v)", false for anything else.
bool host_registered(GVariant* reply) {
    // A missing reply (the call failed or timed out) or a reply of another shape counts as no
    // host.
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)")))
        return false;
    GVariant* boxed = nullptr;
    // The boxed value comes back with a reference of its own, which is released below.
    g_variant_get(reply, "(v)", &boxed);
    const bool registered = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(boxed);
    if (boxed)
        g_variant_unref(boxed);
    return registered;
}

// The variant is floating and is consumed by the call it is passed to, so a fresh one is built for
// each call.
GVariant* get_property_parameters() {
    return g_variant_new("(ss)", watcher_interface, host_property);
}

} // namespace

TrayHostWatch::TrayHostWatch(OnChange on_change)
    : m_cancel(adopt(g_cancellable_new())), m_on_change(std::move(on_change)),
      m_self(std::make_shared<TrayHostWatch*>(this)) {
    // With no session bus address, m_bus stays empty and no subscriptions are made. present() then
    // stays false, and ask_watcher returns at once.
    if (session_bus_address().empty())
        return;
    GError* raw = nullptr;
    m_bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    // A failed connection leaves the watch inert in the same way.
    if (!m_bus)
        return;

    // The first answer is waited for: it decides how the window starts.
    raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus.get(), watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
        get_property_parameters(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        first_answer_timeout_ms, nullptr, &raw);
    error.reset(raw);
    // A failed or timed-out first call leaves presence false. The name watch's appearance callback
    // asks again if the watcher does exist.
    m_present = host_registered(reply);
    if (reply)
        g_variant_unref(reply);

    // Each subscription owns its own Token copy, which GLib frees when the subscription is
    // dropped. All copies share one pointer, so clearing it once in the destructor silences all of
    // them.
    auto destroy_token = [](gpointer data) {
        delete static_cast<Token*>(data);
    };
    m_signal_subscription = g_dbus_connection_signal_subscribe(
        m_bus.get(), nullptr, watcher_interface, nullptr, watcher_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &TrayHostWatch::on_signal, new Token(m_self), destroy_token);
    // Only PropertiesChanged signals whose first argument, the interface name, lies in the
    // watcher's interface namespace arrive here.
    m_properties_subscription = g_dbus_connection_signal_subscribe(
        m_bus.get(), nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", watcher_path,
        watcher_interface, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &TrayHostWatch::on_signal,
        new Token(m_self), destroy_token);
    // When the name appears, including an owner already present when the watch starts, the
    // property is asked again. When the name vanishes, there is no host.
    m_name_watch = g_bus_watch_name_on_connection_with_closures(
        m_bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        g_cclosure_new(G_CALLBACK(&TrayHostWatch::on_name_appeared), new Token(m_self),
                       [](gpointer data, GClosure*) { delete static_cast<Token*>(data); }),
        g_cclosure_new(G_CALLBACK(&TrayHostWatch::on_name_vanished), new Token(m_self),
                       [](gpointer data, GClosure*) { delete static_cast<Token*>(data); }));
}

TrayHostWatch::~TrayHostWatch() {
    *m_self = nullptr;
    // Cancelling ends the outstanding Get calls. Their callbacks still run and free their Tokens.
    g_cancellable_cancel(m_cancel.get());
    if (m_name_watch)
        g_bus_unwatch_name(m_name_watch);
    if (m_bus) {
        if (m_signal_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_signal_subscription);
        if (m_properties_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_properties_subscription);
    }
}

void TrayHostWatch::on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    if (TrayHostWatch* self = **static_cast<Token*>(data))
        self->ask_watcher();
}

void TrayHostWatch::on_name_vanished(GDBusConnection*, const gchar*, gpointer data) {
    if (TrayHostWatch* self = **static_cast<Token*>(data))
        self->set_present(false);
}

void TrayHostWatch::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* signal, GVariant*, gpointer data) {
    TrayHostWatch* self = **static_cast<Token*>(data);
    if (!self)
        return;
    const std::string_view name(signal);
    // The values a PropertiesChanged signal carries are not read. It leads to a fresh Get of the
    // property, like an unregistration.
    if (name == "StatusNotifierHostRegistered")
        self->set_present(true);
    else if (name == "StatusNotifierHostUnregistered" || name == "PropertiesChanged")
        self->ask_watcher(); // another host may still be there; the property says
}

void TrayHostWatch::ask_watcher() {
    if (!m_bus)
        return;
    g_dbus_connection_call(
        m_bus.get(), watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
        get_property_parameters(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        answer_timeout_ms, m_cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The Token is owned from here on, so it is freed on every path, including a cancelled
            // call whose reply is null.
            std::unique_ptr<Token> token(static_cast<Token*>(data));
            GError* raw = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            GErrorPtr error(raw);
            const bool registered = host_registered(reply);
            if (reply)
                g_variant_unref(reply);
            // After destruction the token holds null, and the answer is dropped.
            if (TrayHostWatch* self = **token)
                self->set_present(registered);
        },
        new Token(m_self));
}

void TrayHostWatch::set_present(bool present) {
    // Repeats are swallowed, so on_change fires only when presence flips. For example, a
    // registration signal arriving after a property answer of true does nothing.
    if (present == m_present)
        return;
    m_present = present;
    if (m_on_change)
        m_on_change(present);
}

} // namespace zolvane::platform
