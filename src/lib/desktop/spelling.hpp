#pragma once
// The spell checker's languages: the user's choice among the dictionaries installed on this
// computer (our state key "spelling"), else the locale's languages as before any choice.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <string>
#include <vector>

namespace zolvane {

inline constexpr const char* spelling_state_key = "spelling";

// The languages with an installed dictionary, sorted.
std::vector<std::string> installed_spelling_languages();
// The languages the checker uses: the saved choice, or the locale's languages.
std::vector<std::string> spelling_choice(App& app);
// Gives the engine the current choice (main thread).
void apply_spelling(App& app);

// `get_spelling`: {"installed": [...], "chosen": [...]} (chosen: those of installed in use).
void get_spelling_command(App& app, const CommandArgs& args,
                          const platform::CommandReplyPtr& reply);
// `set_spelling` {languages: [...]}: each an installed one; none turns the checker off.
void set_spelling_command(App& app, const CommandArgs& args,
                          const platform::CommandReplyPtr& reply);

} // namespace zolvane
