#pragma once
// Where the `zolvane` tool and its files are, what they say, and where its output goes.

#include "agent/unique_fd.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zolvane {

// The tool to run, looked up afresh for every run: $ZOLVANE_DESKTOP_CLI (even when empty), the
// recorded resource tool path if something exists there, `zolvane` beside the running
// executable, else the bare name for a PATH lookup.
std::filesystem::path tool_path();

// Records `<resource directory>/zolvane` at start-up. Only the first call in a process counts.
void record_resource_tool_path(std::filesystem::path path);

// A directory of the tool's: `<ZOLVANE_HOME>/<last part of home_default>/zolvane`, else
// `<$xdg_var>/zolvane` for an absolute value, else `<home>/<home_default>/zolvane`.
std::filesystem::path tool_dir(std::string_view xdg_var, std::string_view home_default);
std::filesystem::path tool_config_dir(); // XDG_CONFIG_HOME, ".config"
std::filesystem::path tool_state_dir();  // XDG_STATE_HOME, ".local/state"

// Whether the tool's zolvane.json lists `server` (trailing "/" ignored) among its instances.
bool is_linked(std::string_view server);

// The process id in the tool's service.lock if that process is alive.
std::optional<std::uint32_t> running_service();

// Reads service.lock text (UTF-8): an unsigned 32-bit decimal number, white space around it and one
// leading "+" allowed; 0 or anything else gives none.
std::optional<std::uint32_t> parse_service_lock(std::string_view text);

// Whether a process with this id exists; a process of another user counts.
bool process_alive(std::uint32_t pid);

// Where one run of the agent writes its standard output and error output.
struct AgentLogOutputs {
    UniqueFd out;
    UniqueFd err;
};

// Opens `path` for appending (creating it and its parents); falls back to the null device.
// Both descriptors are close-on-exec.
AgentLogOutputs open_agent_log(const std::filesystem::path& path);

// `<XDG_DATA_HOME or ~/.local/share>/org.zolvane.desktop/logs`; fails without a home directory.
Result<std::filesystem::path> app_log_directory();

} // namespace zolvane
