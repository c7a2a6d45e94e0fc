#pragma once
// Starting the program again in place of the running one.

#include "core/result.hpp"

namespace zolvane {

// Replaces this process with the installed app (see installed_app_path) run with this process's
// own arguments. Returns only when that fails.
Result<void> restart_app();

} // namespace zolvane
