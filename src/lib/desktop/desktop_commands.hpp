#pragma once
// The page commands of the first-run page's Desktop section: the notifications switch and
// start at login.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

namespace zolvane {

// {"notifications": bool, "autostart": bool, "updates": bool, "locked": [names]}: the names
// of the choices the administrator locked ("server", "updates", "start_at_login",
// "notifications").
void get_desktop_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);
// {on: bool}; answers with the same record as get_desktop.
void set_notifications_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply);
void set_autostart_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply);
void set_updates_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);

} // namespace zolvane
