/*
 * Runs the tool's "remote" command with the given words and "--json", and turns its exit status
 * and both outputs into a Remote. The call blocks until the tool ends. Start and wait failures
 * read "Could not start {tool}: …".
 */
#include "agent/remote_runner.hpp"

#include "agent/child_process.hpp"
#include "agent/output_collector.hpp"
#include "agent/tool_locations.hpp"
#include "core/agent_records/remote_answer.hpp"

#include <fmt/format.h>

namespace zolvane {

Result<Remote> run_remote(const std::vector<std::string>& words) {
    auto program = tool_path();
    std::vector<std::string> args{"remote"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("--json");
    auto start_error = [&](const std::string& text) {
        return fail(fmt::format("Could not start {}: {}", program.string(), text));
    };

    // This check runs first so that a NUL is reported on its own, without the start prefix.
    if (auto problem = argument_problem(args))
        return fail(*problem);
    auto child = ChildProcess::spawn(program, args, ChildOutput::pipe(), ChildOutput::pipe(),
                                     ChildTracking::tool_run);
    if (!child)
        return start_error(child.error());
    std::string out, err;
    // Both pipes are read to their end before waiting, so the tool cannot block on a full pipe
    // while it is waited for.
    collect_outputs(child->stdout_pipe(), child->stderr_pipe(), out, err);
    auto status = child->wait();
    if (!status)
        return start_error(status.error());
    return interpret_remote_output(words, *status, out, err);
}

} // namespace zolvane
