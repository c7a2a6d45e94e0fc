#pragma once
// Runs `zolvane remote <words> --json` and reads its answer about project folders.

#include "core/agent_records/remote.hpp"
#include "core/result.hpp"

#include <string>
#include <vector>

namespace zolvane {

// Blocks until the tool has ended. The error is the text to show: a start failure reads
// "Could not start {tool}: {system error}".
Result<Remote> run_remote(const std::vector<std::string>& words);

} // namespace zolvane
