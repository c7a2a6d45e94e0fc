/*
 * Checks describe_wait_status against hand-built and real wait statuses, and signal_name over the
 * standard signals. An exit reads as its exit status, and a kill as the signal number plus its
 * name when one exists and a core-dump note. A stop reads as stopped by signal, and 0xFFFF reads
 * as continued.
 */
#include "core/agent_records/exit_status.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane {
namespace {

// Wait statuses in the layout waitpid uses on Linux.
constexpr int exited(int code) {
    // The exit code sits in bits 8 to 15: exited(2) is 0x200.
    return (code & 0xFF) << 8;
}
constexpr int killed(int signal_number) {
    return signal_number & 0x7F;
}
constexpr int killed_with_core(int signal_number) {
    // Bit 7 marks a core dump: killed_with_core(SIGSEGV) is 11 | 0x80 = 0x8B.
    return (signal_number & 0x7F) | 0x80;
}
constexpr int stopped(int signal_number) {
    // A low byte of 0x7F marks a stop, with the signal above it: stopped(SIGSTOP) is 19 << 8 |
    // 0x7F = 0x137F.
    return (signal_number << 8) | 0x7F;
}

struct WaitCase {
    int wait_status;
    const char* text;
};

class DescribeWaitStatus : public testing::TestWithParam<WaitCase> {};

TEST_P(DescribeWaitStatus, Reads) {
    EXPECT_EQ(describe_wait_status(GetParam().wait_status), GetParam().text);
}

// Signals 40 and 64 have no name, so only the number appears, and the core note is still added.
INSTANTIATE_TEST_SUITE_P(
    Table, DescribeWaitStatus,
    testing::Values(WaitCase{exited(0), "exit status: 0"}, WaitCase{exited(2), "exit status: 2"},
                    WaitCase{exited(255), "exit status: 255"},
                    WaitCase{killed(SIGKILL), "signal: 9 (SIGKILL)"},
                    WaitCase{killed(SIGTERM), "signal: 15 (SIGTERM)"},
                    WaitCase{killed(SIGHUP), "signal: 1 (SIGHUP)"},
                    WaitCase{killed(SIGSYS), "signal: 31 (SIGSYS)"},
                    WaitCase{killed(SIGSTKFLT), "signal: 16 (SIGSTKFLT)"},
                    WaitCase{killed(SIGIO), "signal: 29 (SIGIO)"},
                    WaitCase{killed(SIGPWR), "signal: 30 (SIGPWR)"},
                    WaitCase{killed_with_core(SIGSEGV), "signal: 11 (SIGSEGV) (core dumped)"},
                    WaitCase{killed_with_core(SIGABRT), "signal: 6 (SIGABRT) (core dumped)"},
                    WaitCase{killed(40), "signal: 40"},
                    WaitCase{killed_with_core(64), "signal: 64 (core dumped)"},
                    WaitCase{stopped(SIGSTOP), "stopped by signal: 19 (SIGSTOP)"},
                    WaitCase{0xFFFF, "continued"}));

// Every number from 1 to 31 must give SIG plus the C library's abbreviation; numbers outside that
// range, such as 0, 32 and -1, give none.
TEST(SignalName, NamesEveryStandardSignal) {
    for (int number = 1; number <= 31; ++number) {
        auto name = signal_name(number);
        ASSERT_TRUE(name.has_value()) << number;
        EXPECT_TRUE(name->starts_with("SIG")) << *name;
        // glibc abbreviates 29 as its synonym POLL; the kernel and shells call it SIGIO.
        const std::string expected = number == SIGIO ? "IO" : sigabbrev_np(number);
        EXPECT_EQ(name->substr(3), expected) << number;
    }
    EXPECT_FALSE(signal_name(0).has_value());
    EXPECT_FALSE(signal_name(32).has_value());
    EXPECT_FALSE(signal_name(-1).has_value());
}

int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

TEST(DescribeWaitStatus, RealChildThatExits) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(2);
    EXPECT_EQ(describe_wait_status(wait_for(pid)), "exit status: 2");
}

TEST(DescribeWaitStatus, RealChildThatIsKilled) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child waits in pause until the parent's SIGKILL arrives, so the status is a kill, not an
    // exit.
    if (pid == 0) {
        pause();
        _exit(0);
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_EQ(describe_wait_status(wait_for(pid)), "signal: 9 (SIGKILL)");
}

} // namespace
} // namespace zolvane
