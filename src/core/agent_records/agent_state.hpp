#pragma once
// What the agent is doing, as the pages and the tray show it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace zolvane {

class AgentState {
public:
    enum class Kind { off, not_linked, starting, running, elsewhere, failed };

    static AgentState off() { return AgentState(Kind::off); }
    static AgentState not_linked() { return AgentState(Kind::not_linked); }
    static AgentState starting() { return AgentState(Kind::starting); }
    static AgentState running() { return AgentState(Kind::running); }
    static AgentState elsewhere(std::uint32_t pid);
    static AgentState failed(std::string detail);

    Kind kind() const { return m_kind; }
    std::uint32_t pid() const { return m_pid; }            // elsewhere only
    const std::string& detail() const { return m_detail; } // failed only

    // "off", "not_linked", "starting", "running", "elsewhere", "failed".
    std::string_view name() const;

    // Same variant and, for elsewhere and failed, the same detail.
    friend bool operator==(const AgentState&, const AgentState&) = default;

private:
    explicit AgentState(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    std::uint32_t m_pid = 0;
    std::string m_detail;
};

// {"state":"…"} plus "detail" (a number for elsewhere, a string for failed).
nlohmann::ordered_json to_json(const AgentState& state);

} // namespace zolvane
