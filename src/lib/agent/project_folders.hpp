#pragma once
// Project folders: the tool's answer about them cached in App, the commands that change them,
// and the "remote-error" event for a change that failed.

#include "core/agent_records/remote.hpp"
#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

inline constexpr const char* folder_chooser_title = "A folder the agent may work in";

// Runs `remote list`, caches the answer (none on failure) and reports status. Blocks.
Result<Remote> refresh_remote(App& app);
// refresh_remote on a thread of its own that nobody waits for.
void start_remote_refresh(App& app);

// On a thread of its own: runs `remote <words>`; a failure goes out as "remote-error", an
// answer is cached (restarting the agent when it asks for that) and status is reported.
void change_remote(App& app, std::vector<std::string> words);

// Opens the folder chooser (main thread) and returns at once; a chosen folder is added.
void choose_remote_folder(App& app);

// The four modes the pages offer.
bool is_remote_mode(std::string_view mode);

// The page commands.
void remote_refresh_command(App& app, const CommandArgs& args,
                            const platform::CommandReplyPtr& reply);
void remote_add_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);
void remote_remove_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply);
void remote_mode_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply);
void remote_terminal_command(App& app, const CommandArgs& args,
                             const platform::CommandReplyPtr& reply);

} // namespace zolvane
