#pragma once
// The environment as the program found it at start. Children (the tool, the programs the
// system opener starts) get this one, not the program's own adjustments made afterwards.

#include <optional>
#include <string>
#include <vector>

namespace zolvane {

// Takes a copy of the environment now; start-up calls it before changing any variable.
void keep_start_environment();
// Forgets the copy: children get the environment as it is when they start (tests).
void forget_start_environment();
// The kept copy as "NAME=value" entries, or none when nothing was kept.
std::optional<std::vector<std::string>> start_environment();

} // namespace zolvane
