#pragma once
// A started child process that is always reaped: its owner waits for it, and dropping it
// unwaited kills and reaps it.

#include "agent/unique_fd.hpp"
#include "core/result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zolvane {

// Where a child's standard output or error output goes.
class ChildOutput {
public:
    static ChildOutput null_device() { return ChildOutput(Kind::null_device, -1); }
    static ChildOutput pipe() { return ChildOutput(Kind::pipe, -1); }
    // The child gets a copy of `fd`; the caller keeps its own. An invalid fd means the null
    // device.
    static ChildOutput file(int fd) { return ChildOutput(Kind::file, fd); }

    enum class Kind { null_device, pipe, file };
    Kind kind() const { return m_kind; }
    int fd() const { return m_fd; }

private:
    ChildOutput(Kind kind, int fd) : m_kind(kind), m_fd(fd) {}
    Kind m_kind;
    int m_fd;
};

class ChildProcess {
public:
    // Starts `program` with `args` (not including the program name as argv[0], which is the
    // program itself), standard input from the null device, the environment and working
    // directory inherited. A bare name without "/" is looked up in PATH. The error is the
    // system's text, such as "No such file or directory".
    static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                      const std::vector<std::string>& args, ChildOutput out,
                                      ChildOutput err);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // The parent's ends of piped outputs; invalid unless piped.
    UniqueFd& stdout_pipe() { return m_stdout; }
    UniqueFd& stderr_pipe() { return m_stderr; }

    // The wait status once the child has ended, none while it runs. Never blocks.
    Result<std::optional<int>> try_wait();
    // Blocks until the child has ended; returns its wait status.
    Result<int> wait();
    // Sends a signal unless the child has already been reaped.
    void send_signal(int signal_number);
    bool reaped() const { return m_status.has_value(); }

private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    void kill_and_reap();

    pid_t m_pid = -1;
    std::optional<int> m_status;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// SIGTERM, then up to `grace` of checks every 100 ms, then SIGKILL and a wait. Failures of the
// signals and waits are ignored; the child is reaped on return.
void terminate_child(ChildProcess& child,
                     std::chrono::milliseconds grace = std::chrono::seconds(15));

} // namespace zolvane
