#pragma once
// "Copy diagnostics": what a support conversation needs first, as plain text the user reads
// before copying it: versions, the session, the notification service, the server and its
// certificate, the agent, updates, the administrator's locks and the last lines of both logs.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zolvane {

// Whether the desktop has a tray host, for the report; none when not known. Whoever can tell
// sets it (main thread).
void set_tray_host_probe(std::function<std::optional<bool>()> probe);

// `get_diagnostics`: {"text": …}, built anew; the text is kept for `copy_diagnostics`.
void get_diagnostics_command(App& app, const CommandArgs& args,
                             const platform::CommandReplyPtr& reply);
// `copy_diagnostics`: puts the text last shown on the clipboard; refused when none was shown.
void copy_diagnostics_command(App& app, const CommandArgs& args,
                              const platform::CommandReplyPtr& reply);

} // namespace zolvane
