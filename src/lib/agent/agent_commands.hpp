#pragma once
// Switching the agent on and off: the page command `set_agent` and the menus' toggle.

#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

namespace zolvane {

// Saves the wish, then starts the agent for the saved server (and refreshes the folder state)
// or stops it. Fails with "could not save the settings: {}", the wish then kept in memory only.
// Stopping waits for the agent to end.
Result<void> set_agent(App& app, bool on);

// The menus' toggle: set_agent with the opposite of the agent's on flag; an error box on
// failure. Main thread.
void toggle_agent(App& app);

void set_agent_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);

} // namespace zolvane
