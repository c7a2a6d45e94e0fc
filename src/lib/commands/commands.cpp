/*
 * Maps the pages' command names to handler functions. may_call_commands is the gate that decides
 * which views may call at all. dispatch_command finds the entry whose name matches exactly, wraps
 * the JSON arguments in CommandArgs and runs the handler with the reply. Each handler answers by
 * resolving or rejecting that reply, and the handlers defined here answer before they return.
 */
#include "lib/commands/commands.hpp"

#include "core/agent_records/status.hpp"
#include "lib/agent/agent_commands.hpp"
#include "lib/agent/linking.hpp"
#include "lib/agent/project_folders.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/desktop/desktop_commands.hpp"
#include "lib/desktop/spelling.hpp"
#include "lib/diagnostics/diagnostics_report.hpp"
#include "lib/server/certificate_trust.hpp"
#include "lib/server/reachability.hpp"
#include "lib/server/server_choice.hpp"
#include "lib/updates/updates.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"
#include "platform/window/shell.hpp"

#include <array>

namespace zolvane {

namespace {

// The record is built at call time, so the page gets the state as of this call, sent as JSON text.
void get_status(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    reply->resolve(to_json_text(build_status(app)));
}

// Both coordinates must be numbers. The first one that is missing or mistyped rejects the call,
// and no menu is shown. On success the reply is JSON null.
void titlebar_menu_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply) {
    auto x = args.number("x");
    if (!x)
        return reply->reject(x.error());
    auto y = args.number("y");
    if (!y)
        return reply->reject(y.error());
    if (auto shown = titlebar_menu(app, *x, *y); !shown)
        return reply->reject(shown.error());
    reply->resolve("null");
}

// The check runs as a task; its answers come as message boxes.
void update_app(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    // The reply resolves at once, without waiting for the check's outcome.
    start_interactive_update_check(app);
    reply->resolve("null");
}

// Every command the pages may call.
constexpr std::array command_table{
    CommandEntry{"get_status", &get_status},
    CommandEntry{"set_server", &set_server_command},
    CommandEntry{"titlebar_menu", &titlebar_menu_command},
    CommandEntry{"set_agent", &set_agent_command},
    CommandEntry{"link_computer", &link_computer_command},
    CommandEntry{"remote_refresh", &remote_refresh_command},
    CommandEntry{"remote_add", &remote_add_command},
    CommandEntry{"remote_remove", &remote_remove_command},
    CommandEntry{"remote_mode", &remote_mode_command},
    CommandEntry{"remote_terminal", &remote_terminal_command},
    CommandEntry{"update_app", &update_app},
    CommandEntry{"get_desktop", &get_desktop_command},
    CommandEntry{"set_notifications", &set_notifications_command},
    CommandEntry{"set_autostart", &set_autostart_command},
    CommandEntry{"set_do_not_disturb", &set_do_not_disturb_command},
    CommandEntry{"set_updates", &set_updates_command},
    CommandEntry{"get_spelling", &get_spelling_command},
    CommandEntry{"set_spelling", &set_spelling_command},
    // Support: what the user may copy and share.
    CommandEntry{"get_diagnostics", &get_diagnostics_command},
    CommandEntry{"copy_diagnostics", &copy_diagnostics_command},
    // The unreachable-server page and certificates of self-hosted servers.
    CommandEntry{"server_reachability", &server_reachability_command},
    CommandEntry{"retry_server", &retry_server_command},
    CommandEntry{"server_certificate", &server_certificate_command},
    CommandEntry{"trust_certificate", &trust_certificate_command},
    // Our pages take nothing from their address: the first-run page's saved text comes from
    // here, and the unreachable page leaves through the program.
    CommandEntry{"saved_address_problem", &saved_address_problem_command},
    CommandEntry{"choose_server", &choose_server_command},
    CommandEntry{"list_certificates", &list_certificates_command},
    CommandEntry{"remove_certificate", &remove_certificate_command},
};

} // namespace

bool dispatch_command(App& app, const platform::CommandCall& call,
                      const platform::CommandReplyPtr& reply) {
    // The search runs in table order, so a name listed twice would only ever run its first entry.
    for (const auto& entry : command_table) {
        if (entry.name == call.name) {
            // The handler may keep the reply and answer later. A true result means the name was
            // found, not that the command succeeded.
            entry.run(app, CommandArgs(call.name, call.args_json), reply);
            return true;
        }
    }
    return false;
}

// A view passes only when it is the very view object the main window holds under the titlebar or
// content label. With no window or a null view, no one may call.
bool may_call_commands(const WebKitWebView* view) {
    auto* window = main_window();
    return window && view &&
           (window->view(titlebar_view_label) == view || window->view(content_view_label) == view);
}

} // namespace zolvane
