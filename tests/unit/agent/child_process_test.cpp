/*
 * Tests ChildProcess and terminate_child against real programs (sh, sleep, true), reading each
 * child's descriptors, environment, name and state from /proc. Helpers drain pipes, run a shell
 * snippet to completion and poll /proc in 10 ms steps, because exec and descriptor cleanup finish
 * only after spawn has returned. The checks cover output routes, standard input on the null
 * device, inherited environment and descriptors, refusal of NUL bytes in arguments, the system's
 * error text on failed starts, non-blocking and repeated waits, reaping on destruction, and
 * group-wide termination with SIGKILL after the grace period. The last test runs inside
 * EXPECT_EXIT's child so that its end_tool_runs call, after which no further tool runs start,
 * never reaches the other tests.
 */
#include "agent/child_process.hpp"
#include "core/desktop/start_environment.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zolvane {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Reads until end of file or a read error, retrying a read interrupted by a signal; it returns
// only once every holder of the pipe's write end has closed it.
std::string read_all(UniqueFd& fd) {
    std::string text;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

struct Run {
    std::string out;
    std::string err;
    int status;
};

// Drains standard output to its end, then standard error, then reaps, so status is the raw wait
// status read with WIFEXITED and friends; a failed spawn counts as a test failure and gives an
// empty Run.
Run run_shell(const std::string& script) {
    auto child =
        ChildProcess::spawn("sh", {"-c", script}, ChildOutput::pipe(), ChildOutput::pipe());
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child)
        return {};
    Run run;
    run.out = read_all(child->stdout_pipe());
    run.err = read_all(child->stderr_pipe());
    run.status = child->wait().value();
    return run;
}

// True only when the pid is neither an unreaped child of this process (waitpid fails with ECHILD)
// nor a live process (kill with signal 0 fails with ESRCH); errno is cleared before each call so a
// stale value cannot satisfy either check.
bool reaped_and_gone(pid_t pid) {
    errno = 0;
    bool no_child = ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
    errno = 0;
    bool gone = ::kill(pid, 0) < 0 && errno == ESRCH;
    return no_child && gone;
}

TEST(ChildProcess, PipesBothOutputsAndReportsTheExit) {
    auto run = run_shell("printf out; printf err >&2; exit 7");
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 7);
}

TEST(ChildProcess, StandardInputIsTheNullDevice) {
    // readlink shows where descriptor 0 points, and cat ends at once because the null device reads
    // as end of file, so "end" follows directly.
    auto run = run_shell("readlink /proc/self/fd/0; cat; echo end");
    EXPECT_EQ(run.out, "/dev/null\nend\n");
}

TEST(ChildProcess, InheritsEnvironmentAndWorkingDirectory) {
    ScopedEnv env;
    env.set("ZOLVANE_CHILD_TEST", "inherited value");
    // pwd -P resolves symbolic links, matching std::filesystem::canonical on the parent's side.
    auto run = run_shell("printf '%s|%s' \"$ZOLVANE_CHILD_TEST\" \"$(pwd -P)\"");
    EXPECT_EQ(run.out, "inherited value|" + std::filesystem::canonical(".").string());
}

// The error_code overload turns a vanished or unreadable directory into an empty set instead of an
// exception.
std::set<int> descriptors_of(pid_t pid) {
    std::set<int> fds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path("/proc") / std::to_string(pid) / "fd", error))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

// The child's descriptors once none is outside `allowed` (a freshly started program opens its
// libraries and locale files for a moment), or as they are after five seconds.
std::set<int> settled_descriptors(pid_t pid, const std::set<int>& allowed) {
    auto fds = descriptors_of(pid);
    // std::includes over the two sorted sets checks that every descriptor seen is in `allowed`; an
    // empty set, as from an ended process, passes at once.
    for (int i = 0;
         i < 500 && !std::includes(allowed.begin(), allowed.end(), fds.begin(), fds.end()); ++i) {
        std::this_thread::sleep_for(10ms);
        fds = descriptors_of(pid);
    }
    return fds;
}

TEST(ChildProcess, GetsNoDescriptorsButItsOwnThree) {
    // Besides its own three the child may hold only what this test process itself inherited
    // without close-on-exec from whoever started it, taken before anything below is opened.
    std::set<int> allowed{0, 1, 2};
    // Only descriptors above 2 that lack FD_CLOEXEC are added, since those with the flag close at
    // exec anyway; a failed fcntl leaves the descriptor out.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0)
            allowed.insert(fd);
    }
    // A second child's pipes and a file are open in the parent meanwhile; none may leak.
    auto other = ChildProcess::spawn("sleep", {"5"}, ChildOutput::pipe(), ChildOutput::pipe());
    ASSERT_TRUE(other.has_value());
    // Opened while both children are created, so the check below covers descriptors the parent
    // gained just before the spawn.
    UniqueFd extra(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    auto child = ChildProcess::spawn("sleep", {"5"}, ChildOutput::pipe(), ChildOutput::pipe());
    ASSERT_TRUE(child.has_value());
    // The exec has happened once the child's own name shows.
    auto comm = std::filesystem::path("/proc") / std::to_string(child->pid()) / "comm";
    // At most 200 polls of 10 ms; comm holds the program name followed by a newline.
    for (int i = 0; i < 200 && test::read_file(comm) != "sleep\n"; ++i)
        std::this_thread::sleep_for(10ms);
    auto fds = settled_descriptors(child->pid(), allowed);
    EXPECT_TRUE(fds.contains(0) && fds.contains(1) && fds.contains(2));
    for (int fd : fds)
        EXPECT_TRUE(allowed.contains(fd)) << "descriptor " << fd << " leaked into the child";
    terminate_child(*child, 1s);
    terminate_child(*other, 1s);
}

std::set<std::string> environment_of(pid_t pid) {
    auto text = test::read_file(std::filesystem::path("/proc") / std::to_string(pid) / "environ");
    std::set<std::string> entries;
    // Splits /proc/<pid>/environ on NUL bytes: for "A=1\0B=2\0" the entries are "A=1" and "B=2",
    // with start reaching the size and no empty entry; an unterminated last entry is taken up to
    // the end.
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\0', start);
        entries.insert(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return entries;
}

// Waits until the child has executed `name` and its new environment is in place (the parent
// may resume a moment before the kernel has set it up).
void wait_for_exec(pid_t pid, const std::string& name) {
    auto comm = std::filesystem::path("/proc") / std::to_string(pid) / "comm";
    // At most 2000 polls of 10 ms, about 20 seconds; an empty environment read means the new
    // image's environment is not yet visible.
    for (int i = 0;
         i < 2000 && (test::read_file(comm) != name + "\n" || environment_of(pid).empty()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(test::read_file(comm), name + "\n");
}

TEST(ChildProcess, GetsExactlyDescriptorsZeroToTwoAndTheStartEnvironment) {
    // A library's descriptor without close-on-exec, and variables changed after the start.
    UniqueFd leaky(::open("/dev/urandom", O_RDONLY));
    ASSERT_TRUE(leaky);
    ScopedEnv env;
    env.set("ZOLVANE_AT_START", "as found");
    env.set("ZOLVANE_ADJUSTED", std::nullopt);
    // The snapshot is taken after ZOLVANE_AT_START is set and ZOLVANE_ADJUSTED removed; the Forget
    // guard drops it when the scope ends, even through a failed ASSERT.
    keep_start_environment();
    struct Forget {
        ~Forget() { forget_start_environment(); }
    } forget;
    // Compared below with the child's whole environment, so the changes to both variables made
    // after this point must not reach the child.
    const auto kept = *start_environment();
    env.set("ZOLVANE_AT_START", "changed");
    env.set("ZOLVANE_ADJUSTED", "0");

    auto child =
        ChildProcess::spawn("sleep", {"30"}, ChildOutput::pipe(), ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    wait_for_exec(child->pid(), "sleep");
    // Standard error goes to the null device yet still occupies descriptor 2, so exactly {0, 1, 2}
    // is expected.
    EXPECT_EQ(settled_descriptors(child->pid(), {0, 1, 2}), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(environment_of(child->pid()), std::set<std::string>(kept.begin(), kept.end()));
    EXPECT_TRUE(environment_of(child->pid()).contains("ZOLVANE_AT_START=as found"));
    terminate_child(*child, 1s);
}

TEST(ChildProcess, AnArgumentWithANulIsRefusedAndNothingRuns) {
    TempDir dir;
    auto marker = dir.path() / "ran";
    // The NUL sits in the last argument in the first case and in the first argument in the second;
    // the second would create the marker if any shell ran.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "touch \"$0\"", std::string("a\0b", 3)},
          std::vector<std::string>{std::string("-c\0x", 4), "touch " + marker.string()}}) {
        auto child =
            ChildProcess::spawn("sh", args, ChildOutput::null_device(), ChildOutput::null_device());
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), nul_argument_text);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(argument_problem({"remove", std::string("/a\0/b", 5)}),
              std::string(nul_argument_text));
    EXPECT_EQ(argument_problem({"remove", "/a/b"}), std::nullopt);
}

TEST(ChildProcess, WritesIntoAGivenFileAndTheNullDevice) {
    TempDir dir;
    auto path = dir.path() / "out.log";
    // O_APPEND lets both outputs of both runs share one descriptor in write order, giving four
    // lines.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
    for (int i = 0; i < 2; ++i) {
        auto child =
            ChildProcess::spawn("sh", {"-c", "echo out; echo err >&2"},
                                ChildOutput::file(file.get()), ChildOutput::file(file.get()));
        ASSERT_TRUE(child.has_value());
        ASSERT_TRUE(child->wait().has_value());
    }
    EXPECT_EQ(test::read_file(path), "out\nerr\nout\nerr\n");

    // exec 3>&1 copies descriptor 1 onto 3 so readlink can report where standard output went,
    // printed on standard error, which is the pipe read here.
    auto child = ChildProcess::spawn("sh", {"-c", "exec 3>&1; readlink /proc/self/fd/3 >&2"},
                                     ChildOutput::null_device(), ChildOutput::pipe());
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(read_all(child->stderr_pipe()), "/dev/null\n");
    // A descriptor of -1 given to ChildOutput::file also ends up on the null device.
    auto invalid = ChildProcess::spawn("sh", {"-c", "exec 3>&1; readlink /proc/self/fd/3 >&2"},
                                       ChildOutput::file(-1), ChildOutput::pipe());
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ(read_all(invalid->stderr_pipe()), "/dev/null\n");
}

struct StartErrorCase {
    const char* name;
    std::string program;
    const char* error;
    friend void PrintTo(const StartErrorCase& c, std::ostream* os) { *os << c.name; }
};

class StartError : public testing::TestWithParam<StartErrorCase> {};

TEST_P(StartError, IsTheSystemsText) {
    auto child = ChildProcess::spawn(GetParam().program, {"service", "run"},
                                     ChildOutput::null_device(), ChildOutput::null_device());
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), GetParam().error);
}

// The static TempDir outlives the call, because the path is built when the instances are
// registered and started only later; the file is written with a shebang but not made executable.
std::string non_executable_file() {
    static TempDir dir;
    auto path = dir.path() / "plain";
    test::write_file(path, "#!/bin/sh\n");
    return path.string();
}

// An empty name and a bare name not found on PATH both report a missing file, while a directory or
// a non-executable file reports denied permission.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartError,
    testing::Values(StartErrorCase{"missing", "/nonexistent/zolvane", "No such file or directory"},
                    StartErrorCase{"empty", "", "No such file or directory"},
                    StartErrorCase{"bare_not_in_path", "zolvane-not-installed-anywhere",
                                   "No such file or directory"},
                    StartErrorCase{"directory", "/tmp", "Permission denied"},
                    StartErrorCase{"not_executable", non_executable_file(), "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcess, TryWaitNeverBlocks) {
    auto child = ChildProcess::spawn("sleep", {"30"}, ChildOutput::null_device(),
                                     ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    // The outer expected says the query worked; an empty inner optional says the child is still
    // running.
    auto running = child->try_wait();
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->has_value());
    child->send_signal(SIGKILL);
    int status = child->wait().value();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(child->try_wait().value(), status) << "the status stays known after reaping";
    EXPECT_TRUE(reaped_and_gone(child->pid()));
}

TEST(ChildProcess, DroppingAnUnwaitedChildReapsIt) {
    pid_t pid;
    {
        auto child = ChildProcess::spawn("sleep", {"30"}, ChildOutput::null_device(),
                                         ChildOutput::null_device());
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        // After the move only `moved` holds the child; leaving the block destroys both objects,
        // and by then the child must have been reaped.
        ChildProcess moved = std::move(*child);
        EXPECT_EQ(moved.pid(), pid);
    }
    EXPECT_TRUE(reaped_and_gone(pid));
}

TEST(TerminateChild, EndsAChildThatHeedsSigterm) {
    auto child = ChildProcess::spawn("sleep", {"30"}, ChildOutput::null_device(),
                                     ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    terminate_child(*child, 10s);
    int status = child->try_wait().value().value();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(reaped_and_gone(child->pid()));
}

TEST(TerminateChild, KillsAChildThatIgnoresSigtermAfterTheGrace) {
    auto child = ChildProcess::spawn("sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"},
                                     ChildOutput::pipe(), ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    // Reading the six bytes "ready\n" proves the trap is set before SIGTERM is sent, and an
    // ignored signal stays ignored across the exec into sleep.
    char ready[6];
    ASSERT_EQ(::read(child->stdout_pipe().get(), ready, sizeof ready), 6);
    auto begin = std::chrono::steady_clock::now();
    terminate_child(*child, 300ms);
    // Elapsed time of at least the grace shows that SIGKILL came only after the full 300 ms wait.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
    int status = child->try_wait().value().value();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(reaped_and_gone(child->pid()));
}

// The state letter follows the last ") " in stat, since the command name in parentheses may itself
// contain ") "; an empty read or state Z (a zombie awaiting its parent) counts as ended.
bool ended(pid_t pid) {
    auto stat = test::read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
    auto close = stat.rfind(") ");
    return stat.empty() || (close != std::string::npos && stat[close + 2] == 'Z');
}

TEST(TerminateChild, TheChildHasAGroupOfItsOwnAndTheStopReachesWhatItStarted) {
    // The child starts a grandchild that outlives it unless the stop reaches the whole group.
    auto child = ChildProcess::spawn("sh", {"-c", "sleep 1000 & echo $!; exit 0"},
                                     ChildOutput::pipe(), ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    // A group id equal to the pid means the child leads a process group of its own, separate from
    // the test's.
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
    EXPECT_NE(::getpgid(child->pid()), ::getpgrp());
    std::string line;
    char c;
    // The shell prints the background sleep's pid from $! and exits; reading one byte at a time
    // stops at the newline.
    while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
        line += c;
    const pid_t grandchild = std::stoi(line);
    EXPECT_EQ(::getpgid(grandchild), child->pid());
    // The child itself has ended by now or soon; the stop must still end the grandchild.
    terminate_child(*child, 5s);
    bool gone = false;
    // At most 3000 polls of 10 ms, about 30 seconds; once orphaned, the grandchild may stay a
    // zombie until its new parent reaps it, which ended accepts.
    for (int i = 0; i < 3000 && !gone; ++i) {
        gone = ended(grandchild);
        if (!gone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the grandchild " << grandchild << " outlived the stop";
    // Killed directly so that a failure leaves no stray sleep behind.
    if (!gone)
        ::kill(grandchild, SIGKILL);
}

TEST(TerminateChild, LeavesAnEndedChildAlone) {
    auto child =
        ChildProcess::spawn("true", {}, ChildOutput::null_device(), ChildOutput::null_device());
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(child->wait().has_value());
    // Stopping an already reaped child keeps its recorded status, a normal exit.
    terminate_child(*child, 10s);
    EXPECT_TRUE(WIFEXITED(child->try_wait().value().value()));
}

} // namespace
} // namespace zolvane

namespace zolvane {
namespace {

using namespace std::chrono_literals;

// A quit is for the whole process, so it runs in a child process of the test.
TEST(ToolRuns, AQuitEndsThemAndStartsNoMore) {
    // The threadsafe style re-runs the test binary for the death test instead of forking the
    // running process as it is, other threads included.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exits 2 when a spawn fails and 3 when the ready line is missing; otherwise it exits 0 only
    // if the first run died of SIGTERM, the second of SIGKILL, a further tool run was refused, and
    // an untracked child still started and was waited for.
    EXPECT_EXIT(
        {
            auto heeds = ChildProcess::spawn("sleep", {"30"}, ChildOutput::null_device(),
                                             ChildOutput::null_device(), ChildTracking::tool_run);
            auto ignores = ChildProcess::spawn(
                "sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"}, ChildOutput::pipe(),
                ChildOutput::null_device(), ChildTracking::tool_run);
            if (!heeds || !ignores)
                std::exit(2);
            char ready[6];
            if (::read(ignores->stdout_pipe().get(), ready, sizeof ready) != 6)
                std::exit(3);
            std::atomic<bool> hurry{false};
            std::thread quit([&] { end_tool_runs(200ms, hurry); });
            const int heeded = heeds->wait().value_or(-1);
            const int ignored = ignores->wait().value_or(-1);
            quit.join();
            const bool ended_right = WIFSIGNALED(heeded) && WTERMSIG(heeded) == SIGTERM &&
                                     WIFSIGNALED(ignored) && WTERMSIG(ignored) == SIGKILL;
            const bool no_more =
                tool_runs_ended() &&
                !ChildProcess::spawn("true", {}, ChildOutput::null_device(),
                                     ChildOutput::null_device(), ChildTracking::tool_run);
            auto agent = ChildProcess::spawn("true", {}, ChildOutput::null_device(),
                                             ChildOutput::null_device());
            std::exit(ended_right && no_more && agent && agent->wait() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zolvane
