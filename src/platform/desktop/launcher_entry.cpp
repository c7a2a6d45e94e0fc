/*
 * Publishes the launcher badge on the session bus. The constructor requests the bus
 * asynchronously, and on_bus exports the Query object once the bus arrives. set records a badge
 * and emits Update through send when the bus is there; a badge set earlier is flagged and sent
 * from on_bus. The pending callback holds a shared pointer to this object, which the destructor
 * clears, so a late callback finds null and does nothing.
 */
#include "platform/desktop/launcher_entry.hpp"

#include "platform/desktop/single_instance.hpp"

namespace zolvane::platform {

namespace {

constexpr const char* entry_interface = "com.canonical.Unity.LauncherEntry";
constexpr const char* introspection_xml = R"XML(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg name="app_uri" type="s" direction="out"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <signal name="Update">
      <arg name="app_uri" type="s"/>
      <arg name="properties" type="a{sv}"/>
    </signal>
  </interface>
</node>)XML";

using Token = std::shared_ptr<LauncherEntry*>;

} // namespace

LauncherEntry::LauncherEntry(std::string app_uri, std::string object_path)
    : m_app_uri(std::move(app_uri)), m_object_path(std::move(object_path)),
      m_cancel(adopt(g_cancellable_new())), m_self(std::make_shared<LauncherEntry*>(this)) {
    if (session_bus_address().empty())
        return;
    // The callback gets its own heap copy of the token and frees it whether or not the entry still
    // exists.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancel.get(), &LauncherEntry::on_bus, new Token(m_self));
}

LauncherEntry::~LauncherEntry() {
    *m_self = nullptr;
    // Cancelling makes a still-pending bus request finish early, with no connection.
    g_cancellable_cancel(m_cancel.get());
    if (m_bus && m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
}

void LauncherEntry::on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Token> token(static_cast<Token*>(data));
    GError* raw = nullptr;
    auto bus = adopt(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    // Null means the entry was destroyed before the bus arrived. A missing bus means the request
    // failed or was cancelled.
    LauncherEntry* self = **token;
    if (!self || !bus)
        return;
    self->m_bus = std::move(bus);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    // Static, so the table outlives the registration. Only method calls are handled, not
    // properties.
    static const GDBusInterfaceVTable vtable{&LauncherEntry::on_method_call, nullptr, nullptr, {}};
    // The raw this is the user data, so the destructor must unregister before the object goes.
    self->m_registration =
        g_dbus_connection_register_object(self->m_bus.get(), self->m_object_path.c_str(),
                                          node->interfaces[0], &vtable, self, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Sends a badge that was set while the bus was still pending.
    if (self->m_changed)
        self->send();
}

void LauncherEntry::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant*,
                                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<LauncherEntry*>(data);
    // Any method other than Query is answered with UnknownMethod.
    if (g_strcmp0(method, "Query") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    // '@a{sv}' takes the floating dictionary from properties() as it is, so the reply owns it.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(s@a{sv})", self->m_app_uri.c_str(), self->properties()));
}

// Returns a floating a{sv} with count, count-visible and urgent; both Query and Update carry this
// same set.
GVariant* LauncherEntry::properties() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_int64(m_badge.count));
    g_variant_builder_add(&builder, "{sv}", "count-visible",
                          g_variant_new_boolean(m_badge.count_visible));
    g_variant_builder_add(&builder, "{sv}", "urgent", g_variant_new_boolean(m_badge.urgent));
    return g_variant_builder_end(&builder);
}

void LauncherEntry::set(const LauncherBadge& badge) {
    // An unchanged badge returns early, unless a change is still waiting for the bus.
    if (badge == m_badge && (m_bus || !m_changed))
        return;
    m_badge = badge;
    m_changed = true;
    if (m_bus)
        send();
}

void LauncherEntry::send() {
    // Cleared on each send, so a later on_bus sees nothing pending.
    m_changed = false;
    GError* raw = nullptr;
    g_dbus_connection_emit_signal(
        m_bus.get(), nullptr, m_object_path.c_str(), entry_interface, "Update",
        g_variant_new("(s@a{sv})", m_app_uri.c_str(), properties()), &raw);
    // An emission error is only freed; the badge is not retried.
    GErrorPtr error(raw);
}

} // namespace zolvane::platform
