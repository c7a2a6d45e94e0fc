#pragma once
// Reading the tool's answer about project folders, from `zolvane remote <words> --json`.

#include "core/agent_records/remote.hpp"
#include "core/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolvane {

// Reads a Remote from one JSON text. An object may give the keys in any order and others
// besides; a key given twice or a value of another type makes it unreadable. An array is read
// by position (enabled, roots, max_mode, terminal, restart_needed), missing trailing entries
// taking their defaults.
std::optional<Remote> read_remote(std::string_view text);

// What a finished run of `zolvane remote <words> --json` means, from its wait status and its
// two outputs: the first line of the output that reads as a Remote after exit code 0, or the
// error text to show.
Result<Remote> interpret_remote_output(std::span<const std::string> words, int wait_status,
                                       std::string_view output, std::string_view error_output);

} // namespace zolvane
