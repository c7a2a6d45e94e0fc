/*
 * Lets one process of an app own a per-app name on the session bus and turns later starts into
 * calls to it. acquire connects to the bus and exports three interfaces, given by the XML below,
 * at one object path. It then asks for the name without queueing. If it gets the name, the
 * returned instance keeps the connection, and on_method_call and run_action pass incoming calls to
 * its callbacks. If another process holds the name, acquire withdraws its objects and sends its
 * action, or its argv and working directory, to that owner. It then returns null with handed_over.
 */
#include "platform/desktop/single_instance.hpp"

#include "platform/window/activation_token.hpp"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zolvane::platform {

namespace {

// The plain hand-over carries argv and the working directory, nothing else.
constexpr const char* introspection_xml = R"XML(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
    </method>
  </interface>
</node>)XML";

// Ours, beside it: a named action for the running instance (a launcher's menu). The interface
// is named after the app id.
constexpr const char* actions_xml = R"XML(<node>
  <interface name="@ACTIONS@">
    <method name="RunAction">
      <arg name="action" type="s" direction="in"/>
      <arg name="platform_data" type="a{sv}" direction="in"/>
    </method>
  </interface>
</node>)XML";

// Same hand-over, with the starting process's activation token added.
constexpr const char* activation_xml = R"XML(<node>
  <interface name="org.zolvane.desktop.Activation">
    <method name="ExecuteWithToken">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
      <arg name="token" type="s" direction="in"/>
    </method>
  </interface>
</node>)XML";

// Parses the XML and registers its first interface at path with the given vtable. Returns the
// registration id, which is 0 on failure. The node info can be released at once because
// registration keeps its own reference to the interface info.
guint register_interface(GDBusConnection* connection, const std::string& path, const char* xml,
                         const GDBusInterfaceVTable* vtable, gpointer self) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    const guint id = g_dbus_connection_register_object(
        connection, path.c_str(), node->interfaces[0], vtable, self, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    return id;
}

// The start's own desktop hand-over data, by the name it travels under.
GVariant* start_platform_data() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Only set, non-empty variables are added. Example: with just XDG_ACTIVATION_TOKEN=abc the
    // dictionary is {"activation-token": "abc"}.
    for (auto [key, variable] : {std::pair{"activation-token", "XDG_ACTIVATION_TOKEN"},
                                 std::pair{"desktop-startup-id", "DESKTOP_STARTUP_ID"}})
        if (const char* value = std::getenv(variable); value && *value)
            g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value));
    return g_variant_builder_end(&builder);
}

// Returns a floating 'as' array, which the '@as' in the callers' formats consumes.
GVariant* argv_variant(const std::vector<std::string>& argv) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& arg : argv)
        g_variant_builder_add(&builder, "s", arg.c_str());
    return g_variant_builder_end(&builder);
}

// DBUS_NAME_FLAG_DO_NOT_QUEUE and the replies of RequestName.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

} // namespace

// Example: "org.example.App-x.SingleInstance" becomes "/org/example/App_x/SingleInstance". Dashes
// are not valid in object paths, so they become underscores, and a leading slash is added; an
// empty name gives "/".
std::string single_instance_object_path(const std::string& bus_name) {
    std::string path = bus_name;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return path;
}

// Example: app id "org.example.App" gives bus name "org.example.App.SingleInstance", object path
// "/org/example/App/SingleInstance" and action interface "org.example.App.Actions". The other
// fields stay as the struct sets them.
SingleInstanceNames single_instance_names(const std::string& app_id) {
    SingleInstanceNames names;
    names.bus_name = app_id + ".SingleInstance";
    names.object_path = single_instance_object_path(names.bus_name);
    names.action_interface_name = app_id + ".Actions";
    return names;
}

// Uses DBUS_SESSION_BUS_ADDRESS when non-empty, otherwise the socket named bus in XDG_RUNTIME_DIR.
// An empty result means no session bus.
std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        const auto socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error))
            return "unix:path=" + socket.string();
    }
    return {};
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& app_id,
                                                        const std::vector<std::string>& argv,
                                                        OnActivate on_activate, Outcome& outcome,
                                                        std::chrono::milliseconds timeout,
                                                        const std::string& action) {
    // Set first, so every null return up to an unanswered RequestName reports no_bus.
    outcome = Outcome::no_bus;
    const std::string address = session_bus_address();
    if (address.empty())
        return nullptr;
    GError* raw = nullptr;
    // A connection of its own rather than the shared session bus. It is either kept by the
    // instance or released when acquire returns.
    auto connection = adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    GErrorPtr error(raw);
    if (!connection)
        return nullptr;
    // Narrowed to int for GDBus; the same limit applies to each synchronous call below.
    const int timeout_ms = static_cast<int>(timeout.count());

    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    instance->m_names = single_instance_names(app_id);
    instance->m_on_activate = std::move(on_activate);
    const auto& names = instance->m_names;

    // The object is exported before the name is taken, so a caller never finds the name
    // without the method behind it.
    static const GDBusInterfaceVTable vtable{&SingleInstance::on_method_call, nullptr, nullptr, {}};
    // All three interfaces share one vtable and one object path; on_method_call tells them apart
    // by interface name.
    instance->m_registration = register_interface(connection.get(), names.object_path,
                                                  introspection_xml, &vtable, instance.get());
    instance->m_activation_registration = register_interface(
        connection.get(), names.object_path, activation_xml, &vtable, instance.get());
    std::string actions = actions_xml;
    // Nine is the length of the placeholder being replaced.
    actions.replace(actions.find("@ACTIONS@"), 9, names.action_interface_name);
    instance->m_action_registration = register_interface(connection.get(), names.object_path,
                                                         actions.c_str(), &vtable, instance.get());

    raw = nullptr;
    // Without queueing, the answer comes back at once as ownership or refusal, instead of waiting
    // behind the current owner.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", names.bus_name.c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw);
    error.reset(raw);
    if (!reply)
        return nullptr; // a bus that cannot answer: run without the hand-over
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // Either reply means this connection holds the name.
    if (answer == primary_owner || answer == already_owner) {
        // Only on this path does the instance keep the connection.
        instance->m_connection = std::move(connection);
        outcome = Outcome::first;
        return instance;
    }

    // Someone else owns the name: hand our command line (or our action) over.
    g_dbus_connection_unregister_object(connection.get(), instance->m_registration);
    g_dbus_connection_unregister_object(connection.get(), instance->m_activation_registration);
    g_dbus_connection_unregister_object(connection.get(), instance->m_action_registration);
    instance->m_registration = 0;
    instance->m_activation_registration = 0;
    instance->m_action_registration = 0;
    // An action replaces the command-line hand-over. Its reply is discarded, and a failed call
    // still reports handed_over.
    if (!action.empty()) {
        raw = nullptr;
        reply = g_dbus_connection_call_sync(
            connection.get(), names.bus_name.c_str(), names.object_path.c_str(),
            names.action_interface_name.c_str(), names.action_method_name.c_str(),
            g_variant_new("(s@a{sv})", action.c_str(), start_platform_data()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw);
        error.reset(raw);
        if (reply)
            g_variant_unref(reply);
        outcome = Outcome::handed_over;
        return nullptr;
    }
    GCharPtr cwd(g_get_current_dir());
    // Starts null, so without a token the plain call below runs.
    reply = nullptr;
    // With a token, our own method first; an instance without it gets the plain call.
    if (const std::string token = start_activation_token(); !token.empty()) {
        raw = nullptr;
        reply = g_dbus_connection_call_sync(
            connection.get(), names.bus_name.c_str(), names.object_path.c_str(),
            names.activation_interface.c_str(), names.activation_method.c_str(),
            g_variant_new("(@asss)", argv_variant(argv), cwd.get(), token.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw);
        error.reset(raw);
    }
    // Runs when there is no token or the token call failed, for example because the owner does not
    // export the activation interface.
    if (!reply) {
        raw = nullptr;
        reply = g_dbus_connection_call_sync(
            connection.get(), names.bus_name.c_str(), names.object_path.c_str(),
            names.interface_name.c_str(), names.method_name.c_str(),
            g_variant_new("(@ass)", argv_variant(argv), cwd.get()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            timeout_ms, nullptr, &raw);
        error.reset(raw);
    }
    if (reply)
        g_variant_unref(reply);
    // handed_over whether or not either call got a reply.
    outcome = Outcome::handed_over;
    return nullptr;
}

// Unregisters only what is still registered: the connection is null unless the instance came
// first.
SingleInstance::~SingleInstance() {
    if (m_connection && m_registration)
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
    if (m_connection && m_activation_registration)
        g_dbus_connection_unregister_object(m_connection.get(), m_activation_registration);
    if (m_connection && m_action_registration)
        g_dbus_connection_unregister_object(m_connection.get(), m_action_registration);
}

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                    const gchar* interface, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation,
                                    gpointer self) {
    auto* instance = static_cast<SingleInstance*>(self);
    const auto& names = instance->m_names;
    // Action calls are routed before the argv interfaces are checked, because that interface is
    // named per app.
    if (g_strcmp0(interface, names.action_interface_name.c_str()) == 0) {
        instance->run_action(method, parameters, invocation);
        return;
    }
    const bool plain = g_strcmp0(interface, names.interface_name.c_str()) == 0 &&
                       g_strcmp0(method, names.method_name.c_str()) == 0;
    const bool with_token = g_strcmp0(interface, names.activation_interface.c_str()) == 0 &&
                            g_strcmp0(method, names.activation_method.c_str()) == 0;
    if (!plain && !with_token) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    std::vector<std::string> argv;
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    // Starts empty, because the plain call carries no token.
    const gchar* token = "";
    // The token form has a third string; the plain form leaves token empty.
    if (with_token)
        g_variant_get(parameters, "(as&s&s)", &iter, &cwd, &token);
    else
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    // '&s' borrows from the parameters, so each argument is copied into argv.
    while (g_variant_iter_loop(iter, "&s", &arg))
        argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string directory = cwd ? cwd : "";
    // Declared before the callback, so the scope object lives across m_on_activate and ends at
    // return.
    ActivationTokenScope held(token ? token : "");
    // The caller is answered before on_activate runs, so its synchronous call does not wait on the
    // app's handling.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (instance->m_on_activate)
        instance->m_on_activate(std::move(argv), std::move(directory));
}

void SingleInstance::run_action(const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
    // On the action interface, only the action method name from names is accepted.
    if (g_strcmp0(method, m_names.action_method_name.c_str()) != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    const gchar* action = nullptr;
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(&sa{sv})", &action, &iter);
    std::map<std::string, std::string> platform_data;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Values that are not strings are dropped. A repeated key keeps its last value.
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value))
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            platform_data[key] = g_variant_get_string(value, nullptr);
    g_variant_iter_free(iter);
    std::string name = action ? action : "";
    // As with activation, the reply goes out before the callback runs.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m_on_action)
        m_on_action(std::move(name), std::move(platform_data));
}

} // namespace zolvane::platform
