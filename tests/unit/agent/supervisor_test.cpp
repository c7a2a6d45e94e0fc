/*
 * Tests Agent, which supervises the tool's "service run" child. It announces each state through a
 * callback, restarts after a normal exit, retries after failures, waits while unlinked, defers to
 * a service lock held by another process, and on stop sends SIGTERM and then kills after a grace.
 * The AgentTest fixture provides a home directory, environment, a recorder of announced states
 * with timestamps, link and unlink, and calls() listing each child's pid and arguments.
 * ZOLVANE_FAKE_SERVICE_* variables decide how each child run ends. quick shortens the timings so
 * that several restarts fit into one test.
 */
#include "agent/child_process.hpp"
#include "agent/supervisor.hpp"
#include "agent_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace zolvane {
namespace {

using namespace std::chrono_literals;
using test::AgentTest;
using Clock = std::chrono::steady_clock;

// retry_pause is the wait after a failed run, restart_pause the wait after a normal exit, and
// kill_grace the time between SIGTERM and the kill, as the tests below measure.
AgentTimings quick(std::chrono::milliseconds retry, std::chrono::milliseconds restart = 1000ms) {
    AgentTimings timings;
    timings.retry_pause = retry;
    timings.restart_pause = restart;
    timings.watch_interval = 50ms;
    timings.kill_grace = 2000ms;
    return timings;
}

const AgentState starting = AgentState::starting();
const AgentState running = AgentState::running();
const AgentState off = AgentState::off();

// Signal 0 only checks that the pid exists. A zombie still counts as existing, so true also means
// the child has been reaped.
bool process_gone(pid_t pid) {
    errno = 0;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Every announced state, in order, alternates starting and running and nothing else.
void expect_only_starting_running(const std::vector<AgentState>& states) {
    // Even indices must be starting and odd ones running, so callers first drop the off that stop
    // appends.
    for (std::size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], i % 2 == 0 ? starting : running) << "state " << i;
}

// Retry is 30 s and restart 300 ms, so three starting announcements within the default wait can
// only come from restarts after exit 0, each at least 300 ms after the previous start.
TEST_F(AgentTest, NormalExitRestartsAfterTheShortPause) {
    link();
    m_env.set("ZOLVANE_FAKE_SERVICE_EXIT", "0");
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(30s, 300ms));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(starting, 3));
    agent.stop();

    auto entries = m_recorder.entries();
    entries.pop_back(); // the stop's off
    std::vector<AgentState> states;
    std::vector<Clock::time_point> starts;
    for (const auto& entry : entries) {
        states.push_back(entry.state);
        if (entry.state == starting)
            starts.push_back(entry.at);
    }
    expect_only_starting_running(states);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 300ms) << "restart " << i << " came too early";
    EXPECT_EQ(m_recorder.states().back(), off);
}

// Five starting announcements mean at least four children ran and ended, hence the four recorded
// calls.
TEST_F(AgentTest, ExitCode75RestartsAtOnce) {
    link();
    m_env.set("ZOLVANE_FAKE_SERVICE_EXIT", "75");
    // Both pauses are far longer than the test: only an immediate restart gets this far.
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(60s, 60s));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(starting, 5, 20s));
    agent.stop();
    auto states = m_recorder.states();
    states.pop_back();
    expect_only_starting_running(states);
    EXPECT_GE(calls().size(), 4u);
}

// Exit 3 gives starting, running, failed("exit status 3") and then repeats. Entry 3, the second
// starting, must come at least the 300 ms retry pause after the failure at entry 2.
TEST_F(AgentTest, OtherExitCodesFailAndAreRetried) {
    link();
    m_env.set("ZOLVANE_FAKE_SERVICE_EXIT", "3");
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(300ms));
    agent.start(server_address);
    auto failed = AgentState::failed("exit status 3");
    ASSERT_TRUE(m_recorder.wait_for_count(failed, 2));
    agent.stop();
    auto entries = m_recorder.entries();
    ASSERT_GE(entries.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(entries[i].state, (std::array{starting, running, failed})[i % 3]) << i;
    EXPECT_GE(entries[3].at - entries[2].at, 300ms) << "the retry waits for the pause";
    EXPECT_EQ(agent.current_state(), off);
}

// A killed child has no exit status, so the failure text names the signal. The 30 s retry keeps a
// second start out of the recorded states.
TEST_F(AgentTest, ASignalIsAnAbnormalEnd) {
    link();
    m_env.set("ZOLVANE_FAKE_SERVICE_SIGNAL", "KILL");
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(30s));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(AgentState::failed("ended by a signal"), 1));
    EXPECT_EQ(m_recorder.states(),
              (std::vector{starting, running, AgentState::failed("ended by a signal")}));
}

// The child never starts, so no running appears between starting and the failure. The 100 ms retry
// gives three failures within the default wait.
TEST_F(AgentTest, AMissingToolFailsWithTheStartError) {
    link();
    m_env.set("ZOLVANE_DESKTOP_CLI", "/nonexistent/zolvane");
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(100ms));
    agent.start(server_address);
    auto failed =
        AgentState::failed("could not start /nonexistent/zolvane: No such file or directory");
    ASSERT_TRUE(m_recorder.wait_for_count(failed, 1));
    ASSERT_TRUE(m_recorder.wait_for_count(failed, 3)) << "retried after each pause";
    auto states = m_recorder.states();
    for (std::size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], i % 2 == 0 ? starting : failed) << "state " << i;
}

// Passes repeat about every 100 ms while unlinked, yet not_linked is announced only once and no
// child runs. Linking with a trailing slash still counts as linked to server_address.
TEST_F(AgentTest, NotLinkedIsAnnouncedOnceAndPassesGoOn) {
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(100ms));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(AgentState::not_linked(), 1));
    std::this_thread::sleep_for(1s); // about ten passes
    EXPECT_EQ(m_recorder.states(), std::vector{AgentState::not_linked()});
    EXPECT_TRUE(calls().empty()) << "the tool is not run while unlinked";

    link(std::string(server_address) + "/");
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    EXPECT_EQ(m_recorder.states(), (std::vector{AgentState::not_linked(), starting, running}));
}

// The hold-lock child writes the lock file. The loop waits up to 500 × 10 ms = 5 s for it to have
// content before the agent starts. The elsewhere state carries the holder's pid, and the holder is
// the only recorded call. Once it ends, running must follow within the 1 s retry plus a pass.
TEST_F(AgentTest, ALiveServiceElsewhereKeepsTheAgentFromStarting) {
    link();
    auto holder = ChildProcess::spawn(test::fixture_tool(), {"service", "hold-lock"},
                                      ChildOutput::null_device(), ChildOutput::null_device());
    ASSERT_TRUE(holder.has_value());
    auto lock = m_home.path() / "state/zolvane/service.lock";
    for (int i = 0; i < 500 && test::read_file(lock).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    auto elsewhere = AgentState::elsewhere(static_cast<std::uint32_t>(holder->pid()));

    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(1s));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(elsewhere, 1));
    std::this_thread::sleep_for(1500ms); // at least one more pass
    EXPECT_EQ(m_recorder.states(), std::vector{elsewhere});
    EXPECT_EQ(calls().size(), 1u) << "only the lock holder ran";

    terminate_child(*holder, 1s);
    auto ended = Clock::now();
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1, 5s));
    EXPECT_LE(Clock::now() - ended, 2500ms) << "started within one retry pause and a pass";
    EXPECT_EQ(m_recorder.states(), (std::vector{elsewhere, starting, running}));
}

TEST_F(AgentTest, StopDuringAPauseEndsTheOldThreadPromptly) {
    // Real pause lengths: the old thread must notice the stop within one 250 ms step.
    std::optional<Agent> agent;
    agent.emplace(m_home.path() / "agent.log", m_recorder.callback());
    agent->start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(AgentState::not_linked(), 1));
    auto begin = Clock::now();
    agent->stop();
    EXPECT_FALSE(agent->is_on());
    agent.reset(); // waits until the supervisor thread has left
    auto stopping = Clock::now() - begin;
    EXPECT_LT(stopping, 1s) << "the 10-second pause was not cut short";
    // Stop announces off only once, and the old thread adds nothing after its pause is cut short.
    EXPECT_EQ(m_recorder.states(), (std::vector{AgentState::not_linked(), off}));
}

// With a 2 s retry, the first generation's pause ends during the sleep below. It must neither
// announce a state nor start a second child, as the final states and the one call show.
TEST_F(AgentTest, AnOldGenerationNeverOvertakesANewStart) {
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(2s));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(AgentState::not_linked(), 1));
    agent.stop();
    link();
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    std::this_thread::sleep_for(2500ms); // past the old generation's pause
    EXPECT_EQ(m_recorder.states(), (std::vector{AgentState::not_linked(), off, starting, running}));
    EXPECT_EQ(agent.current_state(), running);
    EXPECT_EQ(calls().size(), 1u);
}

// A second start while running stops the old child first, announcing off, and only returns once
// that child is reaped. The new run must have a different pid with the same arguments.
TEST_F(AgentTest, StartWhileRunningRestartsTheChild) {
    link();
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(30s));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    ASSERT_TRUE(agent.is_on());
    wait_for_calls(1);
    pid_t first = calls().at(0).first;

    agent.start(server_address);
    EXPECT_TRUE(process_gone(first)) << "start waits until the old child has ended";
    ASSERT_TRUE(m_recorder.wait_for_count(running, 2));
    EXPECT_EQ(m_recorder.states(), (std::vector{starting, running, off, starting, running}));
    wait_for_calls(2);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_NE(calls()[1].first, first);
    EXPECT_EQ(calls()[1].second, "service run");
}

// A child that ignores SIGTERM makes stop wait the whole 400 ms grace before the kill, so stop
// takes at least that long and the pid is gone afterwards.
TEST_F(AgentTest, StopKillsAChildThatIgnoresSigtermAfterTheGrace) {
    link();
    m_env.set("ZOLVANE_FAKE_SERVICE_IGNORE_TERM", "1");
    auto timings = quick(30s);
    timings.kill_grace = 400ms;
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), timings);
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    wait_for_calls(1);
    pid_t pid = calls().at(0).first;
    std::this_thread::sleep_for(200ms); // the trap is set before the exec

    auto begin = Clock::now();
    agent.stop();
    EXPECT_GE(Clock::now() - begin, 400ms);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(agent.current_state(), off);
    EXPECT_EQ(m_recorder.states().back(), off);
}

// With a 20 s grace, a stop taking under 5 s shows it returned as soon as the child ended on
// SIGTERM.
TEST_F(AgentTest, StopEndsAChildThatHeedsSigtermWithoutTheGrace) {
    link();
    auto timings = quick(30s);
    timings.kill_grace = 20s;
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), timings);
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    wait_for_calls(1);
    pid_t pid = calls().at(0).first;
    auto begin = Clock::now();
    agent.stop();
    EXPECT_LT(Clock::now() - begin, 5s);
    EXPECT_TRUE(process_gone(pid));
}

// Stopping an agent that never started announces nothing, even when repeated.
TEST_F(AgentTest, StopWhileOffAnnouncesNothing) {
    Agent agent(m_home.path() / "agent.log", m_recorder.callback());
    agent.stop();
    agent.stop();
    EXPECT_TRUE(m_recorder.states().empty());
    EXPECT_EQ(agent.current_state(), off);
    EXPECT_FALSE(agent.is_on());
}

// Existing log content is kept, and each run appends its standard output and then its error
// output. Runs are counted after stop so that every run's lines are expected.
TEST_F(AgentTest, TheToolsOutputIsAppendedToTheLog) {
    link();
    auto log = m_home.path() / "logs/deeper/agent.log";
    test::write_file(log, "earlier\n");
    m_env.set("ZOLVANE_FAKE_SERVICE_STDOUT", "out line\n");
    m_env.set("ZOLVANE_FAKE_SERVICE_STDERR", "err line\n");
    m_env.set("ZOLVANE_FAKE_SERVICE_EXIT", "0");
    Agent agent(log, m_recorder.callback(), quick(30s, 100ms));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(starting, 3));
    agent.stop();
    auto runs = calls().size();
    std::string expected = "earlier\n";
    for (std::size_t i = 0; i < runs; ++i)
        expected += "out line\nerr line\n";
    EXPECT_EQ(test::read_file(log), expected);
}

// Unlinking does not stop a running child, and the state stays running. Only after that run ends,
// here by SIGTERM and thus failed, does the next pass see the unlinked state and announce
// not_linked instead of restarting.
TEST_F(AgentTest, UnlinkingWhileRunningWaitsForTheChildToEnd) {
    link();
    Agent agent(m_home.path() / "agent.log", m_recorder.callback(), quick(200ms, 200ms));
    agent.start(server_address);
    ASSERT_TRUE(m_recorder.wait_for_count(running, 1));
    unlink();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(agent.current_state(), running);
    control("ZOLVANE_FAKE_SERVICE_EXIT=0");
    ::kill(calls().at(0).first, SIGTERM); // this run ends by a signal; the next pass decides
    ASSERT_TRUE(m_recorder.wait_for_count(AgentState::not_linked(), 1));
    EXPECT_EQ(m_recorder.states(),
              (std::vector{starting, running, AgentState::failed("ended by a signal"),
                           AgentState::not_linked()}));
}

} // namespace
} // namespace zolvane
