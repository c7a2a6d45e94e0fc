/*
 * Turns waitpid statuses and signal numbers into message text, naming signals through the
 * platform's own macros.
 */
#include "core/agent_records/exit_status.hpp"

#include <fmt/format.h>

#include <csignal>
#include <sys/wait.h>

namespace zolvane {

// SIGSTKFLT and SIGPWR appear only where the platform defines them; elsewhere those numbers fall
// to the default and give none.
std::optional<std::string_view> signal_name(int signal_number) {
    // A switch over the macros rather than a table indexed by number keeps this right on
    // architectures whose numbering differs.
    switch (signal_number) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGKILL:
        return "SIGKILL";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGUSR2:
        return "SIGUSR2";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGALRM:
        return "SIGALRM";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGSTKFLT
    case SIGSTKFLT:
        return "SIGSTKFLT";
#endif
    case SIGCHLD:
        return "SIGCHLD";
    case SIGCONT:
        return "SIGCONT";
    case SIGSTOP:
        return "SIGSTOP";
    case SIGTSTP:
        return "SIGTSTP";
    case SIGTTIN:
        return "SIGTTIN";
    case SIGTTOU:
        return "SIGTTOU";
    case SIGURG:
        return "SIGURG";
    case SIGXCPU:
        return "SIGXCPU";
    case SIGXFSZ:
        return "SIGXFSZ";
    case SIGVTALRM:
        return "SIGVTALRM";
    case SIGPROF:
        return "SIGPROF";
    case SIGWINCH:
        return "SIGWINCH";
    case SIGIO:
        return "SIGIO";
#ifdef SIGPWR
    case SIGPWR:
        return "SIGPWR";
#endif
    case SIGSYS:
        return "SIGSYS";
    default:
        return std::nullopt;
    }
}

namespace {

// Gives "9 (SIGKILL)" for a named signal, and the number alone, e.g. "64", when signal_name has
// none.
std::string describe_signal(int signal_number) {
    if (auto name = signal_name(signal_number))
        return fmt::format("{} ({})", signal_number, *name);
    return fmt::format("{}", signal_number);
}

} // namespace

std::string describe_wait_status(int wait_status) {
    // A normal exit is checked first; WCOREDUMP is only consulted for a status that WIFSIGNALED
    // accepts.
    if (WIFEXITED(wait_status))
        return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        std::string text = "signal: " + describe_signal(WTERMSIG(wait_status));
        if (WCOREDUMP(wait_status))
            text += " (core dumped)";
        return text;
    }
    // Only seen by callers that wait with WUNTRACED or WCONTINUED.
    if (WIFSTOPPED(wait_status))
        return "stopped by signal: " + describe_signal(WSTOPSIG(wait_status));
    if (WIFCONTINUED(wait_status))
        return "continued";
    // The raw status is shown in hex with a 0x prefix so it can still be read in a message.
    return fmt::format("unrecognised wait status: {:#x}", static_cast<unsigned>(wait_status));
}

} // namespace zolvane
