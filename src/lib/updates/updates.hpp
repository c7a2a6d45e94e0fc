#pragma once
// Updates: the background check, the check the user asks for (answered in message boxes), and
// the install that ends in a restart into the new release.

#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "lib/updates/update_options.hpp"

#include <optional>
#include <string>

namespace zolvane {

// The check shared by the background and the interactive check: looks for a newer release,
// stores its version (or none) as App's available update and reports status. A failure
// changes nothing and reports nothing. Blocks on the network: never on the main thread.
Result<std::optional<std::string>> check_for_update(App& app);

// On a thread of its own for the life of the process: the first check after the options'
// first delay, then one each interval after the previous check has ended. Failures are
// swallowed.
void start_background_update_check(App& app);

// The check the user asks for, as a task: its outcome is shown in a message box, and a newer
// release is offered for installing.
void start_interactive_update_check(App& app);

// Looks again (without touching App), downloads, verifies and installs the newer release, stops
// the agent and restarts. Yields the text to show when it did not restart.
Result<void> install_update(App& app);

// install_update as a task; a failure is shown in an error box.
void start_update_install(App& app);

} // namespace zolvane
