/*
 * Tests run_remote, which runs the tool as "remote" followed by the given words and "--json", then
 * turns its JSON answer into a Remote or a failure message. Each case scripts the tool's outputs,
 * bulk output sizes, exit code or signal, then checks the returned Result and the recorded
 * argument line. Further tests check that an argument containing a NUL is refused before any
 * process starts, and that an unstartable tool path, even an empty one, yields a start error.
 */
#include "agent/remote_runner.hpp"
#include "agent_fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace zolvane {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Env = std::optional<std::string>;

// out_bytes and err_bytes set how much bulk output the tool writes on each stream, for cases that
// overflow a pipe.
struct RemoteRunCase {
    const char* name;
    std::vector<std::string> words;
    Env out{};
    Env err{};
    Env out_bytes{};
    Env err_bytes{};
    Env exit_code{};
    Env signal_name{};
    Result<Remote> expected{};
    friend void PrintTo(const RemoteRunCase& c, std::ostream* os) { *os << c.name; }
};

class RunRemote : public testing::TestWithParam<RemoteRunCase> {};

TEST_P(RunRemote, RunsTheToolAndReadsItsAnswer) {
    const auto& c = GetParam();
    TempDir dir;
    ScopedEnv env;
    test::script_stand_in(env, dir.path() / "calls", "REMOTE",
                          {.out = c.out,
                           .err = c.err,
                           .out_bytes = c.out_bytes,
                           .err_bytes = c.err_bytes,
                           .exit_code = c.exit_code,
                           .signal_name = c.signal_name});
    EXPECT_EQ(run_remote(c.words), c.expected);

    // The expected recording is remote, each word and then --json, joined by single spaces,
    // followed by one newline.
    std::string arguments = "remote";
    for (const auto& word : c.words)
        arguments += " " + word;
    EXPECT_EQ(test::recorded_arguments(dir.path() / "calls"), arguments + " --json\n");
}

// A non-JSON line before the answer is skipped. Remote's fields are compared by position, and
// chatty_tool shows that the JSON terminal key fills the fourth. On a failing exit, repeated
// "zolvane: " prefixes are stripped from the error text and a "{}" on output does not count as an
// answer. Without error text, the message is built from the words and the exit status or signal.
// Output with no readable answer on exit 0 fails with a version hint. Keys missing from the answer
// give false or empty fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRemote,
    testing::Values(
        RemoteRunCase{.name = "answer",
                      .words = {"add", "/home/u/my project"},
                      .out = "note\n{\"enabled\":true,\"roots\":[\"/home/u/my project\"],"
                             "\"max_mode\":\"edit\",\"restart_needed\":true}\n",
                      .expected = Remote{true, {"/home/u/my project"}, "edit", false, true}},
        RemoteRunCase{.name = "prefixed_error",
                      .words = {"remove", "/p"},
                      .out = "{}",
                      .err = "zolvane: zolvane: word\n",
                      .exit_code = "1",
                      .expected = fail("word")},
        RemoteRunCase{.name = "silent_failure",
                      .words = {"remove", "/p"},
                      .exit_code = "1",
                      .expected = fail("zolvane remote remove /p failed (exit status: 1)")},
        RemoteRunCase{.name = "killed",
                      .words = {"terminal", "off"},
                      .signal_name = "KILL",
                      .expected = fail("zolvane remote terminal off failed (signal: 9 (SIGKILL))")},
        RemoteRunCase{.name = "too_old",
                      .words = {"list"},
                      .out = "usage: zolvane remote\n",
                      .exit_code = "0",
                      .expected = fail("zolvane remote gave no answer this version of the app "
                                       "understands \xE2\x80\x94 is the bundled Zolvane CLI "
                                       "too old?")},
        // Far more than a pipe holds, on both outputs: neither may block the other.
        RemoteRunCase{.name = "chatty_tool",
                      .words = {"list"},
                      .out = "{\"terminal\":true}\n",
                      .out_bytes = "300000",
                      .err_bytes = "300000",
                      .expected = Remote{false, {}, "", true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// The length-taking constructor keeps the embedded NUL, which a plain literal would cut off. The
// calls file never appearing shows the tool did not run.
TEST(RunRemoteStart, AFolderWithANulIsRefusedBeforeTheToolRuns) {
    TempDir dir;
    ScopedEnv env;
    test::script_stand_in(env, dir.path() / "calls", "REMOTE", {.out = "{}\n"});
    EXPECT_EQ(run_remote({"remove", std::string("/a\0/b", 5)}),
              Result<Remote>(fail("An argument for the tool contains a NUL character.")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "calls")) << "the tool ran";
}

TEST(RunRemoteStart, AMissingToolIsAStartError) {
    ScopedEnv env;
    env.set("ZOLVANE_DESKTOP_CLI", "/nonexistent/zolvane");
    EXPECT_EQ(
        run_remote({"list"}),
        Result<Remote>(fail("Could not start /nonexistent/zolvane: No such file or directory")));
    // An empty tool path still goes through a start attempt, and the error shows the empty name.
    env.set("ZOLVANE_DESKTOP_CLI", "");
    EXPECT_EQ(run_remote({"list"}),
              Result<Remote>(fail("Could not start : No such file or directory")));
}

} // namespace
} // namespace zolvane
