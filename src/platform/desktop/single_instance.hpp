#pragma once
// One instance per user over the D-Bus session bus: the first start owns a well-known name and
// serves one method; a later start calls that method and ends.

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zolvane::platform {

struct SingleInstanceNames {
    std::string bus_name;    // app id + ".SingleInstance"
    std::string object_path; // derived from the bus name
    std::string interface_name = "org.SingleInstance.DBus";
    std::string method_name = "ExecuteCallback";
    // Ours, beside the above: a named action for the running instance (a launcher's menu).
    std::string action_interface_name; // app id + ".Actions"
    std::string action_method_name = "RunAction";
    // Our own addition beside it, for a start that carries the desktop's activation token.
    std::string activation_interface = "org.zolvane.desktop.Activation";
    std::string activation_method = "ExecuteWithToken";
};

// "/org/zolvane/desktop/SingleInstance" for "org.zolvane.desktop.SingleInstance": every "."
// becomes "/", then every "-" becomes "_", with one leading "/".
std::string single_instance_object_path(const std::string& bus_name);
SingleInstanceNames single_instance_names(const std::string& app_id);

// The session bus address from the environment or the runtime directory's "bus" socket;
// empty when there is none (then no bus is tried, so nothing can stall or autolaunch).
std::string session_bus_address();

class SingleInstance {
public:
    enum class Outcome {
        first,       // we own the name and serve the method
        handed_over, // another instance got our command line; this one should end
        no_bus,      // no session bus: run on without the hand-over
    };
    using OnActivate = std::function<void(std::vector<std::string> argv, std::string cwd)>;
    // An action's name and what the starting desktop gave the second start
    // ("activation-token", "desktop-startup-id").
    using OnAction =
        std::function<void(std::string action, std::map<std::string, std::string> platform_data)>;
    static constexpr std::chrono::milliseconds default_timeout{5000};

    // Runs on the calling (main) thread; activation calls arrive on the main loop. A later start
    // with an activation token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID) hands it over too:
    // it is held (ActivationTokenScope) while `on_activate` runs.
    // `timeout` bounds every bus round trip so that a broken bus cannot stall start-up.
    // A non-empty `action` is handed over with RunAction instead of ExecuteCallback.
    static std::unique_ptr<SingleInstance>
    acquire(const std::string& app_id, const std::vector<std::string>& argv, OnActivate on_activate,
            Outcome& outcome, std::chrono::milliseconds timeout = default_timeout,
            const std::string& action = {});
    // Where RunAction calls go (main loop); none: they are answered and dropped.
    void set_on_action(OnAction on_action) { m_on_action = std::move(on_action); }
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);

    void run_action(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);

    SingleInstanceNames m_names;
    GObjectPtr<GDBusConnection> m_connection;
    guint m_registration = 0;
    guint m_action_registration = 0;
    guint m_activation_registration = 0;
    OnActivate m_on_activate;
    OnAction m_on_action;
};

} // namespace zolvane::platform
