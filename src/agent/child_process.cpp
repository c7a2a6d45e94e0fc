#include "agent/child_process.hpp"

#include "agent/system_error.hpp"
#include "core/desktop/start_environment.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zolvane {
namespace {

using clock = std::chrono::steady_clock;

// The tool runs a quit must end. A tracked child is reaped only under this lock, so an id in
// `pids` is always still that child's.
struct ToolRuns {
    std::mutex lock;
    std::condition_variable changed;
    std::set<pid_t> pids;
    bool ended = false;
};

ToolRuns& tool_runs() {
    static ToolRuns runs;
    return runs;
}

void signal_group(pid_t pid, int signal_number) {
    // The whole group, and the child itself should it have left its group. A child still in its
    // group gets the signal once: a second SIGTERM may mean "hurry" to it.
    ::kill(-pid, signal_number);
    if (::getpgid(pid) != pid)
        ::kill(pid, signal_number);
}

// Owns a posix_spawn object made by `init` and released by `destroy` (only if made).
template <typename T, int (*init)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { m_error = init(&m_object); }
    ~SpawnObject() {
        if (m_error == 0)
            destroy(&m_object);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    int error() const { return m_error; }
    T* get() { return &m_object; }

private:
    T m_object{};
    int m_error = 0;
};

using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                     ::posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Adds the actions that give the child `output` as descriptor `target`. For a pipe the
// parent's end goes to `parent_end`, the child's end to `child_end` (closed after the spawn).
int route_output(posix_spawn_file_actions_t* actions, const ChildOutput& output, int target,
                 UniqueFd& parent_end, UniqueFd& child_end) {
    int source = output.fd();
    if (output.kind() == ChildOutput::Kind::pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return errno;
        parent_end.reset(ends[0]);
        child_end.reset(ends[1]);
        source = child_end.get();
    }
    if (output.kind() == ChildOutput::Kind::null_device || source < 0)
        return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0);
    return ::posix_spawn_file_actions_adddup2(actions, source, target);
}

bool wait_errno_retry(int result) {
    return result < 0 && errno == EINTR;
}

} // namespace

std::optional<std::string> argument_problem(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg.find('\0') != std::string::npos)
            return std::string(nul_argument_text);
    return std::nullopt;
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, ChildOutput out,
                                         ChildOutput err, ChildTracking tracking) {
    if (auto problem = argument_problem(args))
        return fail(*problem);
    if (program.native().find('\0') != std::string::npos)
        return fail(nul_argument_text);
    SpawnFileActions actions;
    if (actions.error() != 0)
        return fail(system_error_text(actions.error()));
    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return fail(system_error_text(attributes.error()));

    // The child starts with an empty signal mask and default dispositions, whatever the
    // threads of this process block or ignore: a blocked SIGTERM would make it unstoppable.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    int result = ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    if (result == 0)
        result = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    // A group of its own: a Ctrl-C in the terminal that started us reaches us, not the child,
    // and a stop reaches the child and whatever it started.
    if (result == 0)
        result = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (result == 0)
        result = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK |
                                                                  POSIX_SPAWN_SETSIGDEF |
                                                                  POSIX_SPAWN_SETPGROUP);
    if (result == 0)
        result = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                    O_RDONLY, 0);
    UniqueFd stdout_parent, stdout_child, stderr_parent, stderr_child;
    if (result == 0)
        result = route_output(actions.get(), out, STDOUT_FILENO, stdout_parent, stdout_child);
    if (result == 0)
        result = route_output(actions.get(), err, STDERR_FILENO, stderr_parent, stderr_child);
    // Descriptors that libraries opened without close-on-exec are not the child's.
    if (result == 0)
        result = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (result != 0)
        return fail(system_error_text(result));

    std::vector<std::string> arguments;
    arguments.reserve(args.size() + 1);
    arguments.push_back(program.string());
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    auto kept = start_environment();
    std::vector<char*> kept_env;
    if (kept) {
        for (auto& entry : *kept)
            kept_env.push_back(entry.data());
        kept_env.push_back(nullptr);
    }
    char** envp = kept ? kept_env.data() : environ;

    const std::string& name = program.native();
    bool bare = !name.empty() && name.find('/') == std::string::npos;
    const bool tracked = tracking == ChildTracking::tool_run;
    std::unique_lock<std::mutex> registry;
    if (tracked) {
        registry = std::unique_lock(tool_runs().lock);
        if (tool_runs().ended)
            return fail("the program is quitting");
    }
    pid_t pid = -1;
    result =
        bare
            ? ::posix_spawnp(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(), envp)
            : ::posix_spawn(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(), envp);
    if (result != 0)
        return fail(system_error_text(result));
    if (tracked)
        tool_runs().pids.insert(pid);

    ChildProcess child(pid, tracked);
    child.m_stdout = std::move(stdout_parent);
    child.m_stderr = std::move(stderr_parent);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_tracked(std::exchange(other.m_tracked, false)),
      m_status(std::exchange(other.m_status, 0)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_tracked = std::exchange(other.m_tracked, false);
        m_status = std::exchange(other.m_status, 0);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::kill_and_reap() {
    if (m_pid > 0 && !m_status) {
        send_signal(SIGKILL);
        (void)wait();
    }
}

Result<std::optional<int>> ChildProcess::reap(bool block) {
    if (m_status)
        return m_status;
    if (m_tracked) {
        // See the end first without reaping, then reap under the registry's lock.
        siginfo_t info{};
        int seen;
        do
            seen = ::waitid(P_PID, static_cast<id_t>(m_pid), &info,
                            WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        while (wait_errno_retry(seen));
        if (seen < 0)
            return fail(system_error_text(errno));
        if (info.si_pid == 0)
            return std::optional<int>();
    }
    std::unique_lock<std::mutex> registry;
    if (m_tracked)
        registry = std::unique_lock(tool_runs().lock);
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (wait_errno_retry(result));
    if (result < 0)
        return fail(system_error_text(errno));
    if (result == 0)
        return std::optional<int>();
    m_status = status;
    if (m_tracked) {
        tool_runs().pids.erase(m_pid);
        tool_runs().changed.notify_all();
    }
    return m_status;
}

Result<std::optional<int>> ChildProcess::try_wait() {
    return reap(false);
}

Result<int> ChildProcess::wait() {
    auto status = reap(true);
    if (!status)
        return fail(status.error());
    if (!*status)
        return fail(system_error_text(ECHILD));
    return **status;
}

bool ChildProcess::has_ended() {
    if (m_status)
        return true;
    siginfo_t info{};
    int seen;
    do
        seen = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | WNOHANG);
    while (wait_errno_retry(seen));
    return seen < 0 || info.si_pid != 0;
}

void ChildProcess::send_signal(int signal_number) {
    // Once reaped, the id may already belong to another process.
    if (m_pid > 0 && !m_status)
        signal_group(m_pid, signal_number);
}

void terminate_child(ChildProcess& child, std::chrono::milliseconds grace,
                     const std::atomic<bool>* hurry) {
    child.send_signal(SIGTERM);
    auto deadline = clock::now() + grace;
    while (!child.has_ended() && !(hurry && *hurry)) {
        auto now = clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(
            std::min<clock::duration>(std::chrono::milliseconds(50), deadline - now));
    }
    // The ended child still holds its group's id, so this reaches only what it left behind.
    child.send_signal(SIGKILL);
    (void)child.wait();
}

void end_tool_runs(std::chrono::milliseconds grace, const std::atomic<bool>& hurry) {
    auto& runs = tool_runs();
    std::unique_lock guard(runs.lock);
    runs.ended = true;
    for (pid_t pid : runs.pids)
        signal_group(pid, SIGTERM);
    auto deadline = clock::now() + grace;
    while (!runs.pids.empty() && !hurry && clock::now() < deadline)
        runs.changed.wait_for(guard, std::chrono::milliseconds(50));
    for (pid_t pid : runs.pids)
        signal_group(pid, SIGKILL);
    // Their owners reap them as soon as they see the end; a short wait for that.
    runs.changed.wait_for(guard, std::chrono::seconds(2), [&] { return runs.pids.empty(); });
}

bool tool_runs_ended() {
    std::lock_guard guard(tool_runs().lock);
    return tool_runs().ended;
}

} // namespace zolvane
