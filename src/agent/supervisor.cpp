// Placeholder data side of the supervisor so the layers above can build; the supervisor loop
// replaces it.
#include "agent/supervisor.hpp"

#include <mutex>

namespace zolvane {

struct AgentShared {
    std::mutex lock;
    AgentState state = AgentState::off();
    bool on = false;
};

Agent::Agent(std::filesystem::path log_path, OnChange on_change)
    : m_log_path(std::move(log_path)), m_shared(std::make_shared<AgentShared>()),
      m_on_change(std::make_shared<const OnChange>(std::move(on_change))) {}

Agent::~Agent() = default;

void Agent::start(const std::string&) {
    std::lock_guard guard(m_shared->lock);
    m_shared->on = true;
}

void Agent::stop() {
    std::lock_guard guard(m_shared->lock);
    m_shared->on = false;
}

AgentState Agent::current_state() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->state;
}

bool Agent::is_on() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->on;
}

} // namespace zolvane
