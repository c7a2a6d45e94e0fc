#pragma once
// An agent test bench: the scripted stand-in tool, a private tool home and a recorder of the
// announced states.

#include "agent/supervisor.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace zolvane::test {

inline std::string fixture_tool() {
    return std::string(ZOLVANE_FIXTURES) + "/zolvane";
}

// How one scripted command of the stand-in answers; what is unset keeps its default.
struct FakeAnswer {
    std::optional<std::string> out{};
    std::optional<std::string> err{};
    std::optional<std::string> out_bytes{};
    std::optional<std::string> err_bytes{};
    std::optional<std::string> exit_code{};
    std::optional<std::string> signal_name{};
};

// Points the code under test at the stand-in, which records its calls in `calls` and answers
// `command` ("LOGIN", "REMOTE") as `answer` says.
inline void script_stand_in(ScopedEnv& env, const std::filesystem::path& calls,
                            const std::string& command, const FakeAnswer& answer) {
    env.set("ZOLVANE_DESKTOP_CLI", fixture_tool());
    env.set("ZOLVANE_FAKE_CONTROL", std::nullopt);
    env.set("ZOLVANE_FAKE_CALLS", calls.string());
    const std::string prefix = "ZOLVANE_FAKE_" + command + "_";
    env.set(prefix + "STDOUT", answer.out);
    env.set(prefix + "STDERR", answer.err);
    env.set(prefix + "STDOUT_BYTES", answer.out_bytes);
    env.set(prefix + "STDERR_BYTES", answer.err_bytes);
    env.set(prefix + "EXIT", answer.exit_code);
    env.set(prefix + "SIGNAL", answer.signal_name);
}

// The arguments of the one call recorded in `calls`, without the pid before them.
inline std::string recorded_arguments(const std::filesystem::path& calls) {
    auto text = read_file(calls);
    return text.substr(text.find(' ') + 1);
}

// Every state announced through on_change, with the moment it came.
class StateRecorder {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        AgentState state;
        Clock::time_point at;
    };

    Agent::OnChange callback() {
        return [this](const AgentState& state) {
            std::lock_guard guard(m_lock);
            m_entries.push_back({state, Clock::now()});
            m_changed.notify_all();
        };
    }

    std::vector<Entry> entries() const {
        std::lock_guard guard(m_lock);
        return m_entries;
    }
    std::vector<AgentState> states() const {
        std::vector<AgentState> result;
        for (const auto& entry : entries())
            result.push_back(entry.state);
        return result;
    }
    std::size_t count(const AgentState& state) const {
        std::size_t n = 0;
        for (const auto& entry : entries())
            n += entry.state == state;
        return n;
    }

    // Waits until `done` holds for the announced states; false after `timeout`.
    bool wait_for(const std::function<bool(const std::vector<AgentState>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] {
            std::vector<AgentState> states;
            for (const auto& entry : m_entries)
                states.push_back(entry.state);
            return done(states);
        });
    }
    bool wait_for_count(const AgentState& state, std::size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_for(
            [&](const auto& states) {
                return static_cast<std::size_t>(std::count(states.begin(), states.end(), state)) >=
                       n;
            },
            timeout);
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

class AgentTest : public testing::Test {
protected:
    void SetUp() override {
        m_env.set("ZOLVANE_DESKTOP_CLI", fixture_tool());
        m_env.set("ZOLVANE_HOME", m_home.path().string());
        m_env.set("ZOLVANE_FAKE_CALLS", (m_home.path() / "calls").string());
        m_env.set("ZOLVANE_FAKE_CONTROL", (m_home.path() / "control").string());
        for (const char* name : {"ZOLVANE_FAKE_SERVICE_STDOUT", "ZOLVANE_FAKE_SERVICE_STDERR",
                                 "ZOLVANE_FAKE_SERVICE_STDERR_BYTES", "ZOLVANE_FAKE_SERVICE_SIGNAL",
                                 "ZOLVANE_FAKE_SERVICE_EXIT", "ZOLVANE_FAKE_SERVICE_IGNORE_TERM"})
            m_env.set(name, std::nullopt);
    }

    void link(const std::string& server = server_address) {
        write_file(m_home.path() / ".config/zolvane/zolvane.json",
                   R"({"instances":{"main":{"base_url":")" + server + R"("}}})");
    }
    void unlink() { std::filesystem::remove(m_home.path() / ".config/zolvane/zolvane.json"); }
    // Shell assignments the stand-in reads at the start of each run.
    void control(const std::string& assignments) {
        write_file(m_home.path() / "control", assignments + "\n");
    }

    // "<pid> <arguments>" of every run of the stand-in so far.
    std::vector<std::pair<pid_t, std::string>> calls() const {
        std::vector<std::pair<pid_t, std::string>> result;
        std::istringstream lines(read_file(m_home.path() / "calls"));
        std::string line;
        while (std::getline(lines, line)) {
            auto blank = line.find(' ');
            result.emplace_back(std::stoi(line.substr(0, blank)), line.substr(blank + 1));
        }
        return result;
    }

    // Gives the stand-in up to five seconds to record `n` runs.
    void wait_for_calls(std::size_t n) const {
        for (int i = 0; i < 500 && calls().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    static constexpr const char* server_address = "https://chat.example.org";

    TempDir m_home;
    ScopedEnv m_env;
    StateRecorder m_recorder;
};

} // namespace zolvane::test
