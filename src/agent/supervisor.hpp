#pragma once
// Keeps `zolvane service run` running while the user wants it, and publishes its state.

#include "core/agent_records/agent_state.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zolvane {

struct AgentShared;

// The supervisor's waits. The product uses the defaults; tests shorten them.
struct AgentTimings {
    std::chrono::milliseconds retry_pause{10000};  // after not_linked, elsewhere and failed
    std::chrono::milliseconds restart_pause{1000}; // after a normal exit (code 0)
    // How often the running child is checked where the kernel cannot wake us at its end.
    std::chrono::milliseconds watch_interval{500};
    std::chrono::milliseconds kill_grace{15000}; // SIGTERM to SIGKILL when stopping
};

class Agent {
public:
    // Called with every new state, from whichever thread changed it, with no lock held.
    using OnChange = std::function<void(const AgentState&)>;

    Agent(std::filesystem::path log_path, OnChange on_change, AgentTimings timings = {});
    // Stops the agent and waits until every supervisor thread has left.
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Stops any earlier generation, then supervises the agent for `server` on a new thread.
    void start(const std::string& server);
    // Ends the current generation and waits until its child has ended.
    void stop();
    // Makes a stop under way, and every later one, end the child at once (SIGKILL) instead of
    // granting it its grace. For a second quit request while quitting.
    void hurry();

    AgentState current_state() const;
    bool is_on() const;

private:
    std::filesystem::path m_log_path;
    std::shared_ptr<AgentShared> m_shared;
    std::shared_ptr<const OnChange> m_on_change;
    AgentTimings m_timings;
};

} // namespace zolvane
