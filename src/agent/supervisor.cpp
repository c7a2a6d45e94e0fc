#include "agent/supervisor.hpp"

#include "agent/child_process.hpp"
#include "agent/tool_locations.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zolvane {

// Everything the supervisor threads and the handle share, under one lock.
struct AgentShared {
    std::mutex lock;
    AgentState state = AgentState::off();
    std::uint64_t generation = 0; // bumped by every start and stop
    // Notified with every bump, so that pauses end at once instead of looking again and again.
    std::condition_variable generation_changed;
    std::optional<ChildProcess> child;
    bool on = false;
    // Set by hurry(): a stop under way skips the rest of its grace.
    std::atomic<bool> hurry{false};

    // Supervisor threads still running, so that the handle can outlive none of them.
    std::size_t threads = 0;
    std::condition_variable threads_done;
};

namespace {

// Exit code 75 asks to be started again at once.
constexpr int restart_now_code = 75;

// How long a watch sleeps at most on a child that has not ended: only a safety net, since the
// child's end (also the one a stop brings about) wakes it.
constexpr int watch_safety_ms = 60'000;

// A descriptor that becomes readable when the process ends; invalid where the kernel has none.
UniqueFd process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

class SupervisorLoop {
public:
    SupervisorLoop(std::shared_ptr<AgentShared> shared,
                   std::shared_ptr<const Agent::OnChange> on_change, std::filesystem::path log_path,
                   std::string server, std::uint64_t generation, AgentTimings timings)
        : m_shared(std::move(shared)), m_on_change(std::move(on_change)),
          m_log_path(std::move(log_path)), m_server(std::move(server)), m_generation(generation),
          m_timings(timings) {}

    void run() {
        while (pass()) {
        }
        std::lock_guard guard(m_shared->lock);
        --m_shared->threads;
        m_shared->threads_done.notify_all();
    }

private:
    // One pass; false when the generation has ended and the thread should leave.
    bool pass() {
        if (!is_linked(m_server))
            return set_state(AgentState::not_linked()) && pause(m_timings.retry_pause);

        if (auto pid = running_service(); pid && !is_own_child(*pid))
            return set_state(AgentState::elsewhere(*pid)) && pause(m_timings.retry_pause);

        if (!set_state(AgentState::starting()))
            return false;

        auto program = tool_path();
        std::optional<ChildProcess> started;
        {
            auto log = open_agent_log(m_log_path);
            auto child =
                ChildProcess::spawn(program, {"service", "run"}, ChildOutput::file(log.out.get()),
                                    ChildOutput::file(log.err.get()));
            if (!child) {
                auto detail =
                    fmt::format("could not start {}: {}", program.string(), child.error());
                return set_state(AgentState::failed(std::move(detail))) &&
                       pause(m_timings.retry_pause);
            }
            started = std::move(*child);
        }

        {
            std::unique_lock guard(m_shared->lock);
            if (m_shared->generation != m_generation) {
                guard.unlock();
                terminate_child(*started, m_timings.kill_grace, &m_shared->hurry);
                return false;
            }
            m_shared->child = std::move(started);
        }
        set_state(AgentState::running());

        auto outcome = watch();

        std::optional<ChildProcess> ended;
        {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->generation != m_generation)
                return false;
            ended = std::move(m_shared->child);
            m_shared->child.reset();
        }
        // Dropped without the lock: a child whose status could not be read is killed here.
        ended.reset();

        if (outcome == 0)
            return pause(m_timings.restart_pause);
        if (outcome == restart_now_code)
            return true;
        auto detail = outcome ? fmt::format("exit status {}", *outcome) : "ended by a signal";
        return set_state(AgentState::failed(std::move(detail))) && pause(m_timings.retry_pause);
    }

    // Waits for the held child to end: its exit code, or none for a signal, a failed check or
    // an ended generation. Sleeps on the child's process descriptor, so a running agent costs
    // no wake-ups; without one it looks every watch interval.
    std::optional<int> watch() {
        UniqueFd ended;
        {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->generation != m_generation || !m_shared->child)
                return std::nullopt;
            // Not reaped while the lock is held, so the id is still the child's.
            ended = process_descriptor(m_shared->child->pid());
        }
        while (true) {
            {
                std::lock_guard guard(m_shared->lock);
                if (m_shared->generation != m_generation || !m_shared->child)
                    return std::nullopt;
                auto status = m_shared->child->try_wait();
                if (!status)
                    return std::nullopt;
                if (*status) {
                    if (WIFEXITED(**status))
                        return WEXITSTATUS(**status);
                    return std::nullopt;
                }
            }
            if (ended) {
                pollfd wait{ended.get(), POLLIN, 0};
                if (::poll(&wait, 1, watch_safety_ms) < 0 && errno != EINTR)
                    ended.reset();
            } else {
                std::this_thread::sleep_for(m_timings.watch_interval);
            }
        }
    }

    bool is_own_child(std::uint32_t pid) {
        std::lock_guard guard(m_shared->lock);
        return m_shared->child && static_cast<std::uint32_t>(m_shared->child->pid()) == pid;
    }

    // Stores and announces a changed state while the generation lasts; false once it ended.
    bool set_state(AgentState state) {
        {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->generation != m_generation)
                return false;
            if (m_shared->state == state)
                return true;
            m_shared->state = state;
        }
        (*m_on_change)(state);
        return true;
    }

    // Waits on the monotonic clock until the deadline or the end of the generation; false once
    // it ended.
    bool pause(std::chrono::milliseconds length) {
        std::unique_lock guard(m_shared->lock);
        return !m_shared->generation_changed.wait_for(
            guard, length, [&] { return m_shared->generation != m_generation; });
    }

    std::shared_ptr<AgentShared> m_shared;
    std::shared_ptr<const Agent::OnChange> m_on_change;
    std::filesystem::path m_log_path;
    std::string m_server;
    std::uint64_t m_generation;
    AgentTimings m_timings;
};

} // namespace

Agent::Agent(std::filesystem::path log_path, OnChange on_change, AgentTimings timings)
    : m_log_path(std::move(log_path)), m_shared(std::make_shared<AgentShared>()),
      m_on_change(std::make_shared<const OnChange>(std::move(on_change))), m_timings(timings) {}

Agent::~Agent() {
    stop();
    std::unique_lock guard(m_shared->lock);
    m_shared->threads_done.wait(guard, [&] { return m_shared->threads == 0; });
}

void Agent::start(const std::string& server) {
    stop();
    std::uint64_t generation;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->on = true;
        generation = ++m_shared->generation;
        ++m_shared->threads;
    }
    m_shared->generation_changed.notify_all();
    try {
        std::thread(&SupervisorLoop::run, SupervisorLoop(m_shared, m_on_change, m_log_path, server,
                                                         generation, m_timings))
            .detach();
    } catch (const std::system_error&) {
        std::lock_guard guard(m_shared->lock);
        --m_shared->threads;
        m_shared->threads_done.notify_all();
    }
}

void Agent::stop() {
    std::optional<ChildProcess> child;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->on = false;
        ++m_shared->generation;
        child = std::move(m_shared->child);
        m_shared->child.reset();
    }
    m_shared->generation_changed.notify_all();
    if (child)
        terminate_child(*child, m_timings.kill_grace, &m_shared->hurry);
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->state == AgentState::off())
            return;
        m_shared->state = AgentState::off();
    }
    (*m_on_change)(AgentState::off());
}

void Agent::hurry() {
    m_shared->hurry = true;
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
