#pragma once
// Choosing the server (`set_server`): normalise the typed address, probe the origin, store it,
// stop the old server's agent, and show the origin in the window.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "lib/server/server_probe.hpp"
#include "platform/web/command_reply.hpp"

#include <string>

namespace zolvane {

// Replaces the probe's deadline and trusted CA for every later `set_server`. Tests only: the
// product always probes with the defaults.
void override_probe_options(ProbeOptions options);
// The options every probe of the saved server uses (the defaults, or the tests' override).
ProbeOptions current_probe_options();

// After a successful probe: stores and saves `origin`, stops the agent when the server really
// changed, shows the origin in the window and, when the saved server changed, sends one
// "status" to every view. Blocks (the agent's stop, the window work on
// the main thread); never call it on the main thread.
Result<void> adopt_server(App& app, const std::string& origin);

// The command: answers with the display name once the whole change is done, or with the text
// of the step that refused it. The work runs on the asynchronous runtime, the probe on a
// blocking worker of it.
void set_server_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);

} // namespace zolvane
