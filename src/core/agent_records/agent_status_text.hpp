#pragma once
// The menus' status line for the agent.

#include "core/agent_records/agent_state.hpp"

#include <string>

namespace zolvane {

// "Agent: off", "Agent: this computer is not linked", "Agent: starting…", "Agent: running",
// "Agent: running as a service (pid 4242)", "Agent: stopped — <detail>".
std::string agent_status_text(const AgentState& state);

} // namespace zolvane
