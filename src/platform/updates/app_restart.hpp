#pragma once
// Starting the program again in place of the running one.

#include "core/result.hpp"

namespace zolvane {

// Starts the installed app (see installed_app_path) again with this process's own arguments,
// and ends this process. Under our AppImage's runtime the runtime does it once we have ended
// (and has unmounted the old image first); otherwise this process is replaced by the app.
// Returns only when that fails.
Result<void> restart_app();

} // namespace zolvane
