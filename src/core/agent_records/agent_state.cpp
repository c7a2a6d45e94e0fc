/*
 * Builds AgentState values and renders their name and JSON form. Only elsewhere carries a pid and
 * only failed a detail; the other kinds keep 0 and "".
 */
#include "core/agent_records/agent_state.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

AgentState AgentState::elsewhere(std::uint32_t pid) {
    AgentState state(Kind::elsewhere);
    state.m_pid = pid;
    return state;
}

AgentState AgentState::failed(std::string detail) {
    AgentState state(Kind::failed);
    state.m_detail = std::move(detail);
    return state;
}

std::string_view AgentState::name() const {
    switch (m_kind) {
    case Kind::off:
        return "off";
    case Kind::not_linked:
        return "not_linked";
    case Kind::starting:
        return "starting";
    case Kind::running:
        return "running";
    case Kind::elsewhere:
        return "elsewhere";
    case Kind::failed:
        return "failed";
    }
    // Reached only for a Kind value outside the enumerators.
    return "off";
}

// Example: elsewhere(4242) gives {"state":"elsewhere","detail":4242}; ordered_json keeps "state"
// first.
nlohmann::ordered_json to_json(const AgentState& state) {
    nlohmann::ordered_json json = {{"state", state.name()}};
    if (state.kind() == AgentState::Kind::elsewhere)
        json["detail"] = state.pid();
    else if (state.kind() == AgentState::Kind::failed)
        json["detail"] = state.detail();
    return json;
}

} // namespace zolvane
