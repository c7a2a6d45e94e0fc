/*
 * Tests start_link, which runs the tool as "login <server> --json" on a thread and reports through
 * two callbacks: one for each usable verification address read from the tool's output, and one for
 * the final outcome. Each parameterised case scripts the tool's output, error output, exit code or
 * signal. It then runs one link attempt to its end and checks the addresses passed on, that the
 * outcome callback ran once with the expected result, and the recorded arguments. A separate test
 * checks that a tool that cannot be started is reported by start_link's return value, with neither
 * callback run.
 */
#include "agent/link_runner.hpp"
#include "agent_fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace zolvane {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Env = std::optional<std::string>;

// Collects what the callbacks saw: addresses in arrival order, the last outcome, and how often the
// outcome callback ran, so a second end report shows up as ends being 2.
struct LinkRun {
    std::vector<std::string> codes;
    std::optional<Result<void>> outcome;
    int ends = 0;
};

// Runs a link attempt to its end and records what it reported.
LinkRun run_link(const std::string& server) {
    // Both callbacks capture run by reference, so the join below must finish before run is
    // returned.
    LinkRun run;
    auto thread = start_link(
        server, LinkCallbacks{[&](const std::string& address) { run.codes.push_back(address); },
                              [&](const Result<void>& outcome) {
                                  run.outcome = outcome;
                                  ++run.ends;
                              }});
    // On a start error the expectation fails with the error text, nothing is joined, and run comes
    // back as the callbacks left it.
    EXPECT_TRUE(thread.has_value()) << thread.error();
    if (thread)
        thread->join();
    return run;
}

// Env fields left empty are passed on unset. A case that leaves outcome alone expects a default
// Result<void>, as the cases that reach a done event do.
struct LinkCase {
    const char* name;
    Env out{};
    Env err{};
    Env err_bytes{};
    Env exit_code{};
    Env signal_name{};
    std::vector<std::string> codes{};
    Result<void> outcome{};
    // Makes gtest print only the case name when it reports a failing parameter.
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class Link : public testing::TestWithParam<LinkCase> {};

TEST_P(Link, FollowsTheToolToItsEnd) {
    const auto& c = GetParam();
    TempDir dir;
    ScopedEnv env;
    test::script_stand_in(env, dir.path() / "calls", "LOGIN",
                          {.out = c.out,
                           .err = c.err,
                           .err_bytes = c.err_bytes,
                           .exit_code = c.exit_code,
                           .signal_name = c.signal_name});

    // The server text here must match the one in the expected argument line below.
    auto run = run_link("https://chat.example.org");
    EXPECT_EQ(run.codes, c.codes);
    EXPECT_EQ(run.ends, 1);
    // Wrapping the expected outcome in an optional also makes the check fail when the outcome
    // callback never ran.
    EXPECT_EQ(run.outcome, std::optional<Result<void>>(c.outcome));
    EXPECT_EQ(test::recorded_arguments(dir.path() / "calls"),
              "login https://chat.example.org --json\n");
}

// The usable code line: a code event with an absolute https address, which is passed on as it
// stands.
const std::string code_line =
    R"({"event":"code","verification_uri_complete":"https://chat.example.org/device?c=AB"})";

// A relative path, an address without a host and a missing field are each dropped without ending
// the read. An error after done still decides the outcome. An error without a message, a CRLF line
// ending and a missing final newline still end in success despite exit 1. Error-output text is
// combined with the exit status. A kill is reported as signal 9 even after a code was passed on.
// An undecodable line ends reading, so its done is never seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, Link,
    testing::Values(
        LinkCase{.name = "code_then_done",
                 .out = "Open this address:\n" + code_line + "\n{\"event\":\"done\"}\n",
                 .exit_code = "0",
                 .codes = {"https://chat.example.org/device?c=AB"}},
        LinkCase{.name = "unusable_addresses_skipped",
                 .out = "{\"event\":\"code\",\"verification_uri_complete\":\"/device\"}\n"
                        "{\"event\":\"code\",\"verification_uri_complete\":\"http://\"}\n"
                        "{\"event\":\"code\"}\n" +
                        code_line + "\n{\"event\":\"done\"}\n",
                 .exit_code = "0",
                 .codes = {"https://chat.example.org/device?c=AB"}},
        LinkCase{.name = "done_then_error",
                 .out = "{\"event\":\"done\"}\n{\"event\":\"error\",\"message\":\"denied\"}\n",
                 .exit_code = "0",
                 .outcome = fail("denied")},
        LinkCase{.name = "error_without_message_then_done",
                 .out = "{\"event\":\"error\"}\r\n{\"event\":\"done\"}",
                 .exit_code = "1"},
        LinkCase{.name = "one_word_error_output",
                 .out = "waiting\n",
                 .err = "word\n",
                 .exit_code = "2",
                 .outcome = fail("word (exit status: 2)")},
        LinkCase{.name = "no_output",
                 .exit_code = "0",
                 .outcome = fail("zolvane login ended without linking (exit status: 0)")},
        LinkCase{.name = "killed",
                 .out = code_line + "\n",
                 .signal_name = "KILL",
                 .codes = {"https://chat.example.org/device?c=AB"},
                 .outcome = fail("zolvane login ended without linking (signal: 9 (SIGKILL))")},
        LinkCase{.name = "invalid_utf8_stops_reading",
                 .out = "{\"event\":\"code\",\"verification_uri_complete\":\"x\xFF\"}\n"
                        "{\"event\":\"done\"}\n",
                 .exit_code = "0",
                 .outcome = fail("zolvane login ended without linking (exit status: 0)")},
        // A tool that fills its error pipe before its answer must not stall the link.
        LinkCase{.name = "chatty_error_output",
                 .out = code_line + "\n{\"event\":\"done\"}\n",
                 .err_bytes = "300000",
                 .exit_code = "0",
                 .codes = {"https://chat.example.org/device?c=AB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tool path that cannot be executed makes start_link return the start error with the system's
// message, and neither callback may run.
TEST(LinkStart, AMissingToolIsAStartErrorAndCallsNothing) {
    ScopedEnv env;
    env.set("ZOLVANE_DESKTOP_CLI", "/nonexistent/zolvane");
    bool called = false;
    auto thread = start_link("https://chat.example.org",
                             LinkCallbacks{[&](const std::string&) { called = true; },
                                           [&](const Result<void>&) {
                                               called = true;
                                           }});
    ASSERT_FALSE(thread.has_value());
    EXPECT_EQ(thread.error(), "Could not start /nonexistent/zolvane: No such file or directory");
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zolvane
