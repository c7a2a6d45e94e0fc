/*
 * Builds a plain-text support report on demand. The text comes from versions, the session, the
 * window, the tray probe, the app's settings and pins, the agent, the update settings and the
 * tails of both logs. The get command asks the notification service first and builds the report in
 * that callback, then keeps the exact text. The copy command puts that kept text on the clipboard
 * and never rebuilds it, so what is copied is what was shown.
 */
#include "lib/diagnostics/diagnostics_report.hpp"

#include "agent/tool_locations.hpp"
#include "core/diagnostics/log_redaction.hpp"
#include "core/updates/app_version.hpp"
#include "core/updates/update_config.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/server/certificate_trust.hpp"
#include "lib/updates/update_switch.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/clipboard.hpp"
#include "platform/desktop/notification_service_info.hpp"
#include "platform/updates/app_replacer.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace zolvane {

namespace {

// The report shows thirty of our own lines and twenty of the agent's. The agent log is read only
// from its last 16 KiB, so a large file costs no more than that.
constexpr std::size_t log_lines_shown = 30;
constexpr std::size_t agent_lines_shown = 20;
constexpr std::uintmax_t agent_log_tail_bytes = 16 * 1024;

// Empty until set_tray_host_probe is called, and the report then says "not known".
std::function<std::optional<bool>()> g_tray_probe;
// The text last shown by get_diagnostics: exactly what the user saw is what is copied.
std::optional<std::string> g_shown;

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so "XDG_SESSION_TYPE=" reports the fallback.
    return value && *value ? value : fallback;
}

std::string on_off(bool on, bool locked) {
    // For example, on_off(true, true) gives "on (locked by the administrator)".
    return std::string(on ? "on" : "off") + (locked ? " (locked by the administrator)" : "");
}

// The last lines of the agent's log: the tool's own output, redacted like ours.
std::vector<std::string> agent_log_tail() {
    auto dir = app_log_directory();
    if (!dir)
        return {};
    // The file is opened at its end so tellg gives its size. For a 40000-byte file, reading starts
    // at 40000 − 16384 = 23616, while a file of 16 KiB or less is read whole.
    std::ifstream in(*dir / "agent.log", std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    const auto from = size > agent_log_tail_bytes ? size - agent_log_tail_bytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<std::string> lines;
    // Each line is cut to 300 characters and then redacted.
    for (std::string line; std::getline(in, line);)
        lines.push_back(redact_log_text(line.substr(0, 300)));
    if (from > 0 && !lines.empty())
        lines.erase(lines.begin()); // most likely cut in the middle
    if (lines.size() > agent_lines_shown)
        lines.erase(lines.begin(), lines.end() - agent_lines_shown);
    return lines;
}

std::string report(App& app, const platform::NotificationServiceInfo& service) {
    std::string text;
    // Every field becomes one "key: value" line, in the order below.
    auto line = [&text](std::string_view key, const std::string& value) {
        text += fmt::format("{}: {}\n", key, value);
    };
    line("Zolvane Desktop", app_version);
    line("WebKitGTK", fmt::format("{}.{}.{}", webkit_get_major_version(),
                                  webkit_get_minor_version(), webkit_get_micro_version()));
    line("GTK", fmt::format("{}.{}.{}", gtk_get_major_version(), gtk_get_minor_version(),
                            gtk_get_micro_version()));
    line("GLib",
         fmt::format("{}.{}.{}", glib_major_version, glib_minor_version, glib_micro_version));
    line("Session", env_or("XDG_SESSION_TYPE", "unknown"));
    line("Desktop", env_or("XDG_CURRENT_DESKTOP", "unknown"));
    const auto* window = main_window();
    // The scale comes from the main window's widget and reads "unknown" when there is no window.
    line("Scale", window ? std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(window->gtk())))
                         : std::string("unknown"));
    const auto tray = g_tray_probe ? g_tray_probe() : std::nullopt;
    // There are three answers: present, none, or not known when no probe was set or the probe
    // could not tell.
    line("Tray host", tray ? (*tray ? "present" : "none") : "not known");
    if (service.present) {
        line("Notification service",
             fmt::format("{} {} ({})", service.name, service.version, service.vendor));
        line("Notification capabilities", fmt::format("{}", fmt::join(service.capabilities, ", ")));
    } else {
        line("Notification service", "none answered");
    }
    line("Notifications",
         on_off(notifications_enabled(app), is_managed_lock(ManagedChoice::notifications)));

    const auto server = app.server();
    line("Server", server.value_or("none"));
    if (const auto reach = last_server_reachability())
        line("Last reachability",
             fmt::format("{} {}: {}", reach->time, reach->origin, reach->outcome));
    else
        line("Last reachability", "not tried in this run");
    // The certificate line appears only when a server is saved, and it is looked up by the saved
    // server string as stored.
    if (server) {
        const auto pin = pinned_certificate(app, *server);
        line("Certificate", pin ? "pinned (SHA-256 " + *pin + ")" : "not pinned");
    }
    const AgentState agent = app.agent().current_state();
    // The agent's detail is redacted the same way as log text before it is shown.
    line("Agent", agent.detail().empty()
                      ? std::string(agent.name())
                      : fmt::format("{} ({})", agent.name(), redact_log_text(agent.detail())));
    // The update manifest address is shown through redact_address, not as read.
    line("Update channel", redact_address(update_manifest_url()));
    line("Installation", running_from_appimage() ? "AppImage" : "package or build");
    line("Looking for updates",
         on_off(updates_enabled(app), is_managed_lock(ManagedChoice::updates)));
    const auto locked = managed_defaults().locked_names();
    line("Administrator's locks",
         locked.empty() ? std::string("none") : fmt::format("{}", fmt::join(locked, ", ")));

    text += "\nAgent log (last lines):\n";
    for (const auto& entry : agent_log_tail())
        text += "  " + entry + "\n";
    text += "\nZolvane Desktop log (last lines):\n";
    for (const auto& entry : last_log_lines(log_lines_shown))
        text += "  " + entry + "\n";
    return text;
}

} // namespace

void set_tray_host_probe(std::function<std::optional<bool>()> probe) {
    g_tray_probe = std::move(probe);
}

void get_diagnostics_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    // The reply is sent from the service callback. g_shown is set before resolving, so a copy
    // request made after the page has the text gets exactly that text. The replace handler turns
    // invalid UTF-8 into replacement characters instead of letting dump throw.
    platform::ask_notification_service([&app, reply](platform::NotificationServiceInfo service) {
        g_shown = report(app, service);
        reply->resolve(nlohmann::json{{"text", *g_shown}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

void copy_diagnostics_command(App&, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    // Rejects when get_diagnostics has not run in this process; otherwise it copies the stored
    // text even if the state has changed since.
    if (!g_shown)
        return reply->reject("Nothing was shown to copy.");
    platform::copy_to_clipboard(*g_shown);
    reply->resolve("null");
}

} // namespace zolvane
