#pragma once
// Keeps `zolvane service run` running while the user wants it, and publishes its state.

#include "core/agent_state.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zolvane {

struct AgentShared;

class Agent {
public:
    // Called with every new state, from whichever thread changed it, with no lock held.
    using OnChange = std::function<void(const AgentState&)>;

    Agent(std::filesystem::path log_path, OnChange on_change);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Stops any earlier generation, then supervises the agent for `server` on a new thread.
    void start(const std::string& server);
    // Ends the current generation and waits until its child has ended.
    void stop();

    AgentState current_state() const;
    bool is_on() const;

private:
    std::filesystem::path m_log_path;
    std::shared_ptr<AgentShared> m_shared;
    std::shared_ptr<const OnChange> m_on_change;
};

} // namespace zolvane
