#pragma once
// A started child process that is always reaped: its owner waits for it, and dropping it
// unwaited kills and reaps it.

#include "agent/unique_fd.hpp"
#include "core/result.hpp"

#include <atomic>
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

// Whether a quit ends the child through end_tool_runs(). The agent is stopped on its own.
enum class ChildTracking { none, tool_run };

// The refusal of a program name or argument holding a NUL, which would cut it short.
inline constexpr const char* nul_argument_text =
    "An argument for the tool contains a NUL character.";

// The refusal text when one of `args` holds a NUL character.
std::optional<std::string> argument_problem(const std::vector<std::string>& args);

class ChildProcess {
public:
    // Starts `program` with `args` (not including the program name as argv[0], which is the
    // program itself) in a process group of its own, standard input from the null device,
    // no other descriptor than 0, 1 and 2, the start environment (start_environment.hpp, else
    // the current one) and the working directory inherited. A bare name without "/" is looked
    // up in PATH. The error is the system's text, such as "No such file or directory", or
    // nul_argument_text (then nothing is started).
    static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                      const std::vector<std::string>& args, ChildOutput out,
                                      ChildOutput err,
                                      ChildTracking tracking = ChildTracking::none);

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
    // True once the child has ended, without reaping it: its id stays its own meanwhile.
    bool has_ended();
    // Sends a signal to the child and its process group unless the child has been reaped.
    void send_signal(int signal_number);
    bool reaped() const { return m_status.has_value(); }

private:
    explicit ChildProcess(pid_t pid, bool tracked) : m_pid(pid), m_tracked(tracked) {}
    void kill_and_reap();
    Result<std::optional<int>> reap(bool block);

    pid_t m_pid = -1;
    bool m_tracked = false;
    std::optional<int> m_status;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// SIGTERM to the child's group, then up to `grace` of checks every 50 ms (cut short once
// `hurry` is set), then SIGKILL to whatever is left of the group and a wait. Failures of the
// signals and waits are ignored; the child is reaped on return.
void terminate_child(ChildProcess& child,
                     std::chrono::milliseconds grace = std::chrono::seconds(15),
                     const std::atomic<bool>* hurry = nullptr);

// Ends the running tool runs (ChildTracking::tool_run) as terminate_child() does, waiting at
// most `grace` (less once `hurry` is set) for them to end. From then on no tool run starts
// and tool_runs_ended() is true, so that their owners report nothing.
void end_tool_runs(std::chrono::milliseconds grace, const std::atomic<bool>& hurry);
bool tool_runs_ended();

} // namespace zolvane
