#pragma once
// The page commands of the first-run page's Desktop section: the notifications switch, start
// at login and "Do not disturb"; the title bar reads whether a tray is there from the same
// record.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

namespace zolvane {

// {"notifications": bool, "autostart": bool, "updates": bool, "locked": [names], "tray": bool,
//  "do_not_disturb": {"on": bool, "until": milliseconds since the epoch or null, "span": text}}:
// "locked" names the choices the administrator locked ("server", "updates", "start_at_login",
// "notifications").
std::string desktop_record(App& app);
// Sends the record as the event "desktop" to every view (any thread).
void report_desktop(App& app);

void get_desktop_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);
// {on: bool}; answers with the same record as get_desktop.
void set_notifications_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply);
void set_autostart_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply);
// {span: "off" | "on" | "hour" | "tomorrow"}; answers with the record.
void set_do_not_disturb_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply);
void set_updates_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);

} // namespace zolvane
