#pragma once
// Linking this computer to the server: `zolvane login` followed on a thread of its own, the
// approval page in the content view, and the agent switched on when the link succeeds.

#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

namespace zolvane {

inline constexpr const char* link_failed_title = "Zolvane: linking failed";

// Starts a link attempt and returns once the tool runs. Fails, in this order of checks, with
// "Choose a server first.", "Linking is already in progress." or "Could not start {}: {}".
Result<void> link_computer(App& app);

// The menus' link item: link_computer, with a warning box when it cannot start. Main thread.
void link_from_menu(App& app);

void link_computer_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply);

} // namespace zolvane
