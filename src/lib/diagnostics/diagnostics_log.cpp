/*
 * Keeps one process-wide rotating log, the last server reachability and the last agent state
 * behind one mutex, so any thread may write or read them. Writers copy the log pointer under the
 * lock and then write outside it.
 */
#include "lib/diagnostics/diagnostics_log.hpp"

#include "core/desktop/app_info.hpp"
#include "core/diagnostics/log_redaction.hpp"
#include "core/diagnostics/rotating_log.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace zolvane {

namespace {

std::mutex g_lock;
std::shared_ptr<RotatingLog> g_log;
std::optional<ServerReachability> g_reachability;
std::optional<AgentState> g_agent_state;

// Returning a copy of the pointer keeps the log alive for the caller even if start_diagnostics_log
// swaps it meanwhile. It is null before the first start.
std::shared_ptr<RotatingLog> current_log() {
    std::lock_guard guard(g_lock);
    return g_log;
}

} // namespace

std::filesystem::path diagnostics_log_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts. Otherwise the path is HOME/.local/state, and it
    // comes out relative when HOME is unset.
    if (state && *state == '/')
        return std::filesystem::path(state) / package_name;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".local" / "state" / package_name;
}

void start_diagnostics_log() {
    auto log =
        std::make_shared<RotatingLog>(diagnostics_log_dir() / (std::string(package_name) + ".log"));
    std::lock_guard guard(g_lock);
    g_log = std::move(log);
    // The reachability is forgotten along with the old log, but the agent state is kept, so an
    // unchanged state still logs nothing.
    g_reachability.reset();
}

void log_event(std::string_view text) {
    if (auto log = current_log())
        log->write(text);
}

std::vector<std::string> last_log_lines(std::size_t count) {
    auto log = current_log();
    return log ? log->last_lines(count) : std::vector<std::string>{};
}

void log_agent_state(const AgentState& state) {
    {
        std::lock_guard guard(g_lock);
        // A repeat of the same state is dropped. The state is compared and stored under the lock
        // and logged only after the lock is released, since log_event takes the same non-recursive
        // mutex.
        if (g_agent_state == state)
            return;
        g_agent_state = state;
    }
    std::string line = "agent: " + std::string(state.name());
    if (state.kind() == AgentState::Kind::elsewhere)
        line += " (pid " + std::to_string(state.pid()) + ")";
    else if (!state.detail().empty())
        line += " (" + state.detail() + ")";
    log_event(line);
}

void note_server_reachability(const std::string& origin, const std::string& outcome) {
    log_event("server " + origin + ": " + outcome);
    std::lock_guard guard(g_lock);
    g_reachability = ServerReachability{redact_log_text(origin), redact_log_text(outcome),
                                        log_time(std::chrono::system_clock::now())};
}

std::optional<ServerReachability> last_server_reachability() {
    std::lock_guard guard(g_lock);
    return g_reachability;
}

} // namespace zolvane
