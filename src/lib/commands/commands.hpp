#pragma once
// The page commands: one dispatcher, matching the command name exactly against the table.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/web_host.hpp"

#include <string_view>

namespace zolvane {

// A command's work: reads its arguments and answers through the reply (now or later).
using CommandFunction = void (*)(App& app, const CommandArgs& args,
                                 const platform::CommandReplyPtr& reply);

struct CommandEntry {
    std::string_view name;
    CommandFunction run;
};

// False for a name that is not in the table; the bridge then rejects the call.
bool dispatch_command(App& app, const platform::CommandCall& call,
                      const platform::CommandReplyPtr& reply);

// Whether a view may call commands at all: one of the two views of the window `main`.
bool may_call_commands(const WebKitWebView* view);

} // namespace zolvane
