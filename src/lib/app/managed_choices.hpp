#pragma once
// The administrator's defaults of this computer (core/settings/managed_defaults.hpp), read once
// at start-up from the managed folder fixed at build time (ZOLVANE_MANAGED_DIR, normally
// /etc/zolvane-desktop). Problems in the file go to standard error, one line each.

#include "core/result.hpp"
#include "core/settings/managed_defaults.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zolvane {

std::filesystem::path managed_defaults_file();
// Reads the file (a missing file: no defaults). Start-up, before the settings are used.
void load_managed_defaults();
// What was read; empty defaults before load_managed_defaults.
const ManagedDefaults& managed_defaults();
bool is_managed_lock(ManagedChoice choice);
// The bridge's refusal of a change to a locked choice.
Result<void> refuse_if_locked(ManagedChoice choice);

// Tests only: reads the file from `folder` instead of the managed folder (none: the managed
// folder again). No user setting reaches this; the product reads the folder fixed at build time.
void use_managed_folder_for_tests(std::optional<std::filesystem::path> folder);

} // namespace zolvane
