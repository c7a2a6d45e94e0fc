#include "agent/child_process.hpp"

#include "agent/system_error.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zolvane {
namespace {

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

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, ChildOutput out,
                                         ChildOutput err) {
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
    if (result == 0)
        result = ::posix_spawnattr_setflags(attributes.get(),
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (result == 0)
        result = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                    O_RDONLY, 0);
    UniqueFd stdout_parent, stdout_child, stderr_parent, stderr_child;
    if (result == 0)
        result = route_output(actions.get(), out, STDOUT_FILENO, stdout_parent, stdout_child);
    if (result == 0)
        result = route_output(actions.get(), err, STDERR_FILENO, stderr_parent, stderr_child);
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

    const std::string& name = program.native();
    bool bare = !name.empty() && name.find('/') == std::string::npos;
    pid_t pid = -1;
    result = bare ? ::posix_spawnp(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(),
                                   environ)
                  : ::posix_spawn(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(),
                                  environ);
    if (result != 0)
        return fail(system_error_text(result));

    ChildProcess child(pid);
    child.m_stdout = std::move(stdout_parent);
    child.m_stderr = std::move(stderr_parent);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, 0)),
      m_stdout(std::move(other.m_stdout)), m_stderr(std::move(other.m_stderr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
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

Result<std::optional<int>> ChildProcess::try_wait() {
    if (m_status)
        return m_status;
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_pid, &status, WNOHANG);
    while (wait_errno_retry(result));
    if (result < 0)
        return fail(system_error_text(errno));
    if (result == 0)
        return std::optional<int>();
    m_status = status;
    return m_status;
}

Result<int> ChildProcess::wait() {
    if (m_status)
        return *m_status;
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_pid, &status, 0);
    while (wait_errno_retry(result));
    if (result < 0)
        return fail(system_error_text(errno));
    m_status = status;
    return status;
}

void ChildProcess::send_signal(int signal_number) {
    // Once reaped, the id may already belong to another process.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal_number);
}

void terminate_child(ChildProcess& child, std::chrono::milliseconds grace) {
    using clock = std::chrono::steady_clock;
    child.send_signal(SIGTERM);
    auto deadline = clock::now() + grace;
    while (true) {
        auto ended = child.try_wait();
        if (!ended || *ended)
            return;
        auto now = clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(
            std::min<clock::duration>(std::chrono::milliseconds(100), deadline - now));
    }
    child.send_signal(SIGKILL);
    (void)child.wait();
}

} // namespace zolvane
