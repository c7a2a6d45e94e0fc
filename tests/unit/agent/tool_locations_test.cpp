/*
 * Checks how the agent finds its files and process. tool_dir tries ZOLVANE_HOME, then an absolute
 * XDG variable, then HOME, then USERPROFILE. is_linked reads instances from zolvane.json, the
 * service lock is parsed strictly and probed for liveness, and open_agent_log appends or falls
 * back to /dev/null. tool_path and app_log_directory are checked as well. Every test changes the
 * environment through ScopedEnv and reads files from a TempDir, so cases neither see the machine's
 * own settings nor leak into one another.
 */
#include "agent/tool_locations.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

using Env = std::optional<std::string>;

// One row of the tool_dir table. An empty optional leaves that variable unset, xdg_var names the
// XDG variable the row exercises, and home_default is the subdirectory added to the home directory
// when no override applies.
struct ToolDirCase {
    const char* name;
    Env zolvane_home;
    Env xdg;
    Env home;
    Env userprofile;
    const char* xdg_var;
    const char* home_default;
    const char* expected;
    // GoogleTest finds this PrintTo by argument-dependent lookup, so failure output shows only the
    // case name instead of the raw bytes of the struct.
    friend void PrintTo(const ToolDirCase& c, std::ostream* os) { *os << c.name; }
};

class ToolDir : public testing::TestWithParam<ToolDirCase> {};

TEST_P(ToolDir, FollowsTheLookupOrder) {
    const auto& c = GetParam();
    // All four variables are set or unset on every row, so a value from the machine running the
    // tests never reaches tool_dir.
    ScopedEnv env;
    env.set("ZOLVANE_HOME", c.zolvane_home);
    env.set(c.xdg_var, c.xdg);
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.userprofile);
    EXPECT_EQ(tool_dir(c.xdg_var, c.home_default), std::filesystem::path(c.expected));
}

// In zolvane_home_state the result is /h/state/zolvane, so under ZOLVANE_HOME state uses state
// rather than .local/state, while config keeps .config. In zolvane_home_empty an empty
// ZOLVANE_HOME still wins and yields the relative state/zolvane. Relative or empty XDG values fall
// through to HOME, and with neither HOME nor USERPROFILE the result is relative.
INSTANTIATE_TEST_SUITE_P(Cases, ToolDir,
                         testing::Values(ToolDirCase{"zolvane_home_config",
                                                     "/h",
                                                     "/x",
                                                     "/home/u",
                                                     {},
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/h/.config/zolvane"},
                                         ToolDirCase{"zolvane_home_state",
                                                     "/h",
                                                     "/x",
                                                     "/home/u",
                                                     {},
                                                     "XDG_STATE_HOME",
                                                     ".local/state",
                                                     "/h/state/zolvane"},
                                         ToolDirCase{"zolvane_home_empty",
                                                     "",
                                                     "/x",
                                                     "/home/u",
                                                     {},
                                                     "XDG_STATE_HOME",
                                                     ".local/state",
                                                     "state/zolvane"},
                                         ToolDirCase{"absolute_xdg",
                                                     {},
                                                     "/x/conf",
                                                     "/home/u",
                                                     {},
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/x/conf/zolvane"},
                                         ToolDirCase{"relative_xdg_ignored",
                                                     {},
                                                     "rel/conf",
                                                     "/home/u",
                                                     {},
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/home/u/.config/zolvane"},
                                         ToolDirCase{"empty_xdg_ignored",
                                                     {},
                                                     "",
                                                     "/home/u",
                                                     {},
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/home/u/.config/zolvane"},
                                         ToolDirCase{"state_default",
                                                     {},
                                                     {},
                                                     "/home/u",
                                                     {},
                                                     "XDG_STATE_HOME",
                                                     ".local/state",
                                                     "/home/u/.local/state/zolvane"},
                                         ToolDirCase{"userprofile_without_home",
                                                     {},
                                                     {},
                                                     {},
                                                     "/profile",
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/profile/.config/zolvane"},
                                         ToolDirCase{"home_before_userprofile",
                                                     {},
                                                     {},
                                                     "/home/u",
                                                     "/profile",
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     "/home/u/.config/zolvane"},
                                         ToolDirCase{"no_home_is_relative",
                                                     {},
                                                     {},
                                                     {},
                                                     {},
                                                     "XDG_CONFIG_HOME",
                                                     ".config",
                                                     ".config/zolvane"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ZOLVANE_HOME must decide both lookups at once. The config is read from .config/zolvane and the
// lock from state/zolvane under it, while both XDG variables point at paths that do not exist.
TEST(ToolFiles, ZolvaneHomeDecidesBothFiles) {
    TempDir dir;
    ScopedEnv env;
    env.set("ZOLVANE_HOME", dir.path().string());
    env.set("XDG_CONFIG_HOME", "/nowhere/config");
    env.set("XDG_STATE_HOME", "/nowhere/state");
    write_file(dir.path() / ".config/zolvane/zolvane.json",
               R"({"instances":{"a":{"base_url":"https://s.example"}}})");
    // The lock names this test process, which is alive, so running_service must report it.
    write_file(dir.path() / "state/zolvane/service.lock", std::to_string(::getpid()));
    EXPECT_TRUE(is_linked("https://s.example"));
    EXPECT_EQ(running_service(), static_cast<std::uint32_t>(::getpid()));
}

// One is_linked row: the file text to write, the server URL to ask about, and the expected answer.
struct LinkedCase {
    const char* name;
    std::optional<std::string> file; // none: no zolvane.json at all
    const char* server;
    bool linked;
    friend void PrintTo(const LinkedCase& c, std::ostream* os) { *os << c.name; }
};

class Linked : public testing::TestWithParam<LinkedCase> {};

TEST_P(Linked, ReadsInstances) {
    const auto& c = GetParam();
    TempDir dir;
    ScopedEnv env;
    env.set("ZOLVANE_HOME", dir.path().string());
    // Each row gets a fresh TempDir, so the missing_file row sees no file left behind by an
    // earlier row.
    if (c.file)
        write_file(dir.path() / ".config/zolvane/zolvane.json", *c.file);
    EXPECT_EQ(is_linked(c.server), c.linked);
}

// Any number of trailing slashes is dropped from both sides, and everything else compares byte for
// byte, so letter case, a port or a leading space makes a mismatch. Any member of instances may
// match. Members that are not objects, that lack base_url or whose base_url is not a string are
// skipped. Text that is not a JSON object holding an instances object gives false rather than an
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, Linked,
    testing::Values(
        LinkedCase{"exact", R"({"instances":{"a":{"base_url":"https://s.example"}}})",
                   "https://s.example", true},
        LinkedCase{"slash_on_file", R"({"instances":{"a":{"base_url":"https://s.example//"}}})",
                   "https://s.example", true},
        LinkedCase{"slash_on_server", R"({"instances":{"a":{"base_url":"https://s.example"}}})",
                   "https://s.example///", true},
        LinkedCase{"case_differs", R"({"instances":{"a":{"base_url":"https://S.example"}}})",
                   "https://s.example", false},
        LinkedCase{"other_server", R"({"instances":{"a":{"base_url":"https://t.example"}}})",
                   "https://s.example", false},
        LinkedCase{"port_differs", R"({"instances":{"a":{"base_url":"https://s.example:8443"}}})",
                   "https://s.example", false},
        LinkedCase{"second_member",
                   R"({"x":1,"instances":{"a":{"base_url":"https://t.example"},)"
                   R"("b":{"base_url":"https://s.example/"},"c":{}}})",
                   "https://s.example", true},
        LinkedCase{"instances_array", R"({"instances":[{"base_url":"https://s.example"}]})",
                   "https://s.example", false},
        LinkedCase{"base_url_number", R"({"instances":{"a":{"base_url":443}}})", "443", false},
        LinkedCase{"instance_not_object", R"({"instances":{"a":"https://s.example"}})",
                   "https://s.example", false},
        LinkedCase{"no_instances", R"({"other":{}})", "https://s.example", false},
        LinkedCase{"not_json", "instances = https://s.example", "https://s.example", false},
        LinkedCase{"top_level_array", R"([{"instances":{}}])", "https://s.example", false},
        LinkedCase{"whitespace_not_trimmed",
                   R"({"instances":{"a":{"base_url":" https://s.example"}}})", "https://s.example",
                   false},
        LinkedCase{"missing_file", std::nullopt, "https://s.example", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A parse_service_lock row; an empty pid means the text must be rejected.
struct LockCase {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> pid;
    friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
};

class ServiceLock : public testing::TestWithParam<LockCase> {};

TEST_P(ServiceLock, ParsesStrictly) {
    EXPECT_EQ(parse_service_lock(GetParam().text), GetParam().pid);
}

// Accepted form: optional surrounding white space, Unicode spaces included, then at most one plus
// sign directly before decimal digits, with leading zeros allowed. Zero, any minus sign, hex,
// inner spaces, invalid UTF-8 and values above 4294967295, the largest uint32, are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLock,
    testing::Values(
        LockCase{"plus_blank_newline", " +123\n", 123u}, LockCase{"plain", "123", 123u},
        LockCase{"zero", "0", std::nullopt}, LockCase{"negative", "-5", std::nullopt},
        LockCase{"trailing_letter", "12a", std::nullopt}, LockCase{"empty", "", std::nullopt},
        LockCase{"only_space", " \n\t", std::nullopt},
        LockCase{"too_big", "4294967296", std::nullopt},
        LockCase{"largest", "4294967295", 4294967295u}, LockCase{"lone_plus", "+", std::nullopt},
        LockCase{"lone_minus", "-", std::nullopt}, LockCase{"two_plus", "++5", std::nullopt},
        LockCase{"inner_space", "1 2", std::nullopt}, LockCase{"leading_zeros", "007", 7u},
        LockCase{"space_after_plus", "+ 5", std::nullopt}, LockCase{"hex", "0x10", std::nullopt},
        LockCase{"unicode_space", "\u00a042\u2003", 42u},
        LockCase{"invalid_utf8", "42\xff", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives each test a fresh scratch directory as ZOLVANE_HOME; write_lock puts the text where
// running_service looks for the lock.
class RunningService : public testing::Test {
protected:
    void write_lock(const std::string& text) {
        write_file(m_dir.path() / "state/zolvane/service.lock", text);
    }
    TempDir m_dir;
    // Declared after m_dir, so it is destroyed first and ZOLVANE_HOME is restored before the
    // directory is removed.
    ScopedEnv m_env;
    void SetUp() override { m_env.set("ZOLVANE_HOME", m_dir.path().string()); }
};

TEST_F(RunningService, NamesALiveProcess) {
    // Padding and a plus sign must be accepted by running_service too, not only by
    // parse_service_lock.
    write_lock(" +" + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(running_service(), static_cast<std::uint32_t>(::getpid()));
}

TEST_F(RunningService, IgnoresAProcessThatEnded) {
    // The child exits at once, which gives a pid known to have ended.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Reaping is required here: an unreaped zombie still answers kill(pid, 0), so the probe would
    // report it alive.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    write_lock(std::to_string(child));
    EXPECT_EQ(running_service(), std::nullopt);
}

TEST_F(RunningService, NoLockNoService) {
    EXPECT_EQ(running_service(), std::nullopt);
}

TEST_F(RunningService, IdsBeyondThePidRangeAreNotProbedAsGroups) {
    // 4294967295 would be kill(-1, 0), which succeeds whenever any process may be signalled.
    write_lock("4294967295");
    EXPECT_EQ(running_service(), std::nullopt);
    // This is one past the largest 32-bit pid_t and would turn negative as a pid.
    // parse_service_lock accepts both of these values, as the largest row shows, so the refusal
    // here comes from running_service itself.
    write_lock("2147483648");
    EXPECT_EQ(running_service(), std::nullopt);
}

TEST_F(RunningService, CountsAProcessOfAnotherUser) {
    // Pid 1 belongs to root: an unprivileged prober gets EPERM from the liveness probe.
    write_lock("1");
    // Without root the real pid 1 is enough: the probe fails with EPERM, and the test expects that
    // to count as running.
    if (::getuid() != 0) {
        EXPECT_EQ(running_service(), 1u);
        return;
    }
    // As root the probe would succeed, so the check runs in an unprivileged child. Group and
    // others get read and search on the scratch directory so that child can still read the lock.
    std::filesystem::permissions(
        m_dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
    // The child drops to uid and gid 65534 and reports through its exit code: 0 passes, 4 means
    // kill did not get EPERM, and 5 means running_service did not report pid 1. _exit ends the
    // copied process without running its exit handlers.
    pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because after dropping the user id the process may no longer
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // Cleared so the EPERM check reads only what this kill set.
        errno = 0;
        bool eperm = ::kill(1, 0) != 0 && errno == EPERM;
        auto found = running_service();
        ::_exit(!eperm ? 4 : found == std::optional<std::uint32_t>(1u) ? 0 : 5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: setuid failed, 4: no EPERM, 5: not counted";
}

// Device and inode identify the open file, mode holds its type bits, and cloexec tells whether
// FD_CLOEXEC is set.
struct FdInfo {
    dev_t dev;
    ino_t ino;
    mode_t mode;
    bool cloexec;
};

FdInfo fd_info(int fd) {
    struct stat info {};
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only work in functions
    // returning void.
    EXPECT_EQ(::fstat(fd, &info), 0);
    return FdInfo{info.st_dev, info.st_ino, info.st_mode, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0};
}

void write_all(int fd, const std::string& text) {
    // A single write must take the whole text, and a short write fails the test. ASSERT here
    // returns only from this helper, not from the calling test.
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(AgentLog, CreatesParentsAndAppends) {
    TempDir dir;
    auto path = dir.path() / "a/b/agent.log";
    // A zero umask makes the created modes exactly what open_agent_log requests: 0666 for the file
    // and 0777 for the directories it creates.
    mode_t old_mask = ::umask(0);
    {
        auto log = open_agent_log(path);
        ASSERT_TRUE(log.out && log.err);
        // out and err must be separate descriptors on one file (same inode), and both must be
        // close-on-exec, so spawned programs do not inherit them.
        EXPECT_NE(log.out.get(), log.err.get());
        auto out = fd_info(log.out.get());
        auto err = fd_info(log.err.get());
        EXPECT_TRUE(out.cloexec);
        EXPECT_TRUE(err.cloexec);
        EXPECT_EQ(out.ino, err.ino);
        write_all(log.out.get(), "one\n");
        write_all(log.err.get(), "two\n");
    }
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0666));
    EXPECT_EQ(std::filesystem::status(dir.path() / "a/b").permissions(),
              std::filesystem::perms(0777));
    {
        // Reopening must append, not truncate: the final text is all three writes in order.
        auto log = open_agent_log(path);
        write_all(log.out.get(), "three\n");
    }
    EXPECT_EQ(test::read_file(path), "one\ntwo\nthree\n");
}

// None of these paths can be opened as a log. In two the parent is a regular file, one or two
// levels up, and in the third the path is a directory. Both descriptors must then be /dev/null,
// recognised as a character device with its inode, and still close-on-exec.
TEST(AgentLog, FallsBackToTheNullDevice) {
    TempDir dir;
    write_file(dir.path() / "file", "not a directory");
    struct stat null_info {};
    ASSERT_EQ(::stat("/dev/null", &null_info), 0);
    for (const auto& path :
         {dir.path() / "file/sub/agent.log", dir.path() / "file/agent.log", dir.path()}) {
        auto log = open_agent_log(path);
        ASSERT_TRUE(log.out && log.err) << path;
        for (int fd : {log.out.get(), log.err.get()}) {
            auto info = fd_info(fd);
            EXPECT_TRUE(S_ISCHR(info.mode)) << path;
            EXPECT_EQ(info.ino, null_info.st_ino) << path;
            EXPECT_TRUE(info.cloexec);
        }
    }
}

// A set ZOLVANE_DESKTOP_CLI is returned verbatim, and an empty value still counts as set.
TEST(ToolPath, EnvironmentWinsEvenWhenEmpty) {
    ScopedEnv env;
    env.set("ZOLVANE_DESKTOP_CLI", "/opt/tool");
    EXPECT_EQ(tool_path(), std::filesystem::path("/opt/tool"));
    env.set("ZOLVANE_DESKTOP_CLI", "");
    EXPECT_EQ(tool_path(), std::filesystem::path(""));
}

TEST(ToolPath, ResourcePathCountsOnlyWhileSomethingIsThere) {
    ScopedEnv env;
    env.set("ZOLVANE_DESKTOP_CLI", std::nullopt);
    // With the variable unset, the fallback is a file named zolvane beside the running test
    // binary.
    auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zolvane";
    EXPECT_EQ(tool_path(), beside);

    TempDir dir;
    auto resource = dir.path() / "res/zolvane";
    // A recorded resource path counts only while something exists at it; until the file is
    // written, tool_path keeps the fallback.
    record_resource_tool_path(resource);
    record_resource_tool_path(dir.path() / "second/zolvane"); // ignored: first record wins
    EXPECT_EQ(tool_path(), beside);
    write_file(resource, "#!/bin/sh\n");
    EXPECT_EQ(tool_path(), resource);
    write_file(dir.path() / "second/zolvane", "#!/bin/sh\n");
    EXPECT_EQ(tool_path(), resource);
    std::filesystem::remove(resource);
    // A symlink counts only if its target exists. When it does, the link path itself is returned,
    // not its target.
    std::filesystem::create_symlink(dir.path() / "missing", resource);
    EXPECT_EQ(tool_path(), beside) << "a dangling link is nothing";
    std::filesystem::remove(resource);
    std::filesystem::create_symlink(dir.path() / "second/zolvane", resource);
    EXPECT_EQ(tool_path(), resource);
}

// A row of app_log_directory inputs; an empty optional leaves that variable unset.
struct LogDirCase {
    const char* name;
    Env xdg_data;
    Env home;
    const char* expected;
    friend void PrintTo(const LogDirCase& c, std::ostream* os) { *os << c.name; }
};

class LogDir : public testing::TestWithParam<LogDirCase> {};

// Only an absolute XDG_DATA_HOME is used; otherwise HOME/.local/share is the base, and
// org.zolvane.desktop/logs is appended in either case.
TEST_P(LogDir, UsesTheDataDirectory) {
    ScopedEnv env;
    env.set("XDG_DATA_HOME", GetParam().xdg_data);
    env.set("HOME", GetParam().home);
    auto dir = app_log_directory();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, std::filesystem::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogDir,
    testing::Values(
        LogDirCase{"xdg", "/data", "/home/u", "/data/org.zolvane.desktop/logs"},
        LogDirCase{"home", {}, "/home/u", "/home/u/.local/share/org.zolvane.desktop/logs"},
        LogDirCase{"relative_xdg", "data", "/home/u",
                   "/home/u/.local/share/org.zolvane.desktop/logs"},
        LogDirCase{"empty_xdg", "", "/home/u", "/home/u/.local/share/org.zolvane.desktop/logs"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zolvane
