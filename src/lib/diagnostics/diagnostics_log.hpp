#pragma once
// Our own diagnostics log, $XDG_STATE_HOME/zolvane-desktop/zolvane-desktop.log (else
// ~/.local/state/...): what the program did and what failed, one line each with its time,
// addresses without user names, queries or fragments (core/diagnostics). At most three files
// of 1 MiB. Any thread.

#include "core/agent_records/agent_state.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

// The log's folder for this environment.
std::filesystem::path diagnostics_log_dir();
// Opens the log (start-up, once; a later call starts over in the folder of now).
void start_diagnostics_log();
// One line; dropped before start_diagnostics_log.
void log_event(std::string_view text);
// The last `count` lines of the log.
std::vector<std::string> last_log_lines(std::size_t count);

// A line when the agent's state changed (its start, its exit and why). Any thread.
void log_agent_state(const AgentState& state);

// The saved server's last reachability as found by a probe or an attempt: the line logged.
void note_server_reachability(const std::string& origin, const std::string& outcome);
struct ServerReachability {
    std::string origin;
    std::string outcome;
    std::string time;
};
std::optional<ServerReachability> last_server_reachability();

} // namespace zolvane
