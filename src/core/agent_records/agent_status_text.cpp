/*
 * Maps each agent state to the line the menus show, taking the pid or failure detail where the
 * state has one.
 */
#include "core/agent_records/agent_status_text.hpp"

#include <fmt/format.h>

namespace zolvane {

std::string agent_status_text(const AgentState& state) {
    switch (state.kind()) {
    case AgentState::Kind::off:
        return "Agent: off";
    case AgentState::Kind::not_linked:
        return "Agent: this computer is not linked";
    case AgentState::Kind::starting:
        return "Agent: starting\u2026";
    case AgentState::Kind::running:
        return "Agent: running";
    case AgentState::Kind::elsewhere:
        return fmt::format("Agent: running as a service (pid {})", state.pid());
    case AgentState::Kind::failed:
        return fmt::format("Agent: stopped \u2014 {}", state.detail());
    }
    // Reached only for a Kind value outside the enumerators.
    return "Agent: off";
}

} // namespace zolvane
