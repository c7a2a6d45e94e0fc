#pragma once
// The application's whole state as the pages see it.

#include "core/agent_records/agent_state.hpp"
#include "core/agent_records/remote.hpp"
#include "core/theme/theme.hpp"
#include "core/updates/app_version.hpp"

#include <optional>
#include <string>

namespace zolvane {

struct Status {
    std::string version = app_version;
    std::optional<std::string> server;
    bool linked = false;
    AgentState agent = AgentState::off();
    bool agent_wanted = false;
    std::optional<std::string> update;
    std::optional<Remote> remote;
    Theme theme = Theme::moria;
};

// Compact JSON with the keys "version", "server", "linked", "agent", "agent_wanted", "update",
// "remote", "theme" in this order.
std::string to_json_text(const Status& status);

} // namespace zolvane
