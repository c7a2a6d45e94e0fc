#include "agent/link_runner.hpp"

#include "agent/child_process.hpp"
#include "agent/output_collector.hpp"
#include "agent/tool_locations.hpp"
#include "core/agent_records/link_output.hpp"
#include "core/url/url.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace zolvane {
namespace {

void follow_link(ChildProcess child, LinkCallbacks callbacks) {
    // The error output only matters at the end, but a tool that writes much of it must not
    // block on a full pipe meanwhile.
    std::string error_output;
    std::thread drain;
    try {
        drain = std::thread(
            [&error_output, &err = child.stderr_pipe()] { error_output = read_to_end(err); });
    } catch (const std::system_error&) {
        // Without a second thread the error output is read after the output.
    }

    LinkProgress progress;
    int out = child.stdout_pipe().get();
    read_output_lines(
        [out](char* buffer, std::size_t size) -> long {
            while (true) {
                ssize_t count = ::read(out, buffer, size);
                if (count < 0 && errno == EINTR)
                    continue;
                return static_cast<long>(count);
            }
        },
        [&](std::string_view line) {
            auto event = read_link_line(line);
            if (!event)
                return;
            // Only an absolute URL is an approval address worth opening.
            if (event->kind == LinkEvent::Kind::code && event->text && callbacks.on_code &&
                Url::parse(*event->text))
                callbacks.on_code(*event->text);
            progress.apply(*event);
        });
    child.stdout_pipe().reset();

    if (drain.joinable())
        drain.join();
    else
        error_output = read_to_end(child.stderr_pipe());
    auto status = child.wait();
    auto outcome = progress.outcome(status, error_output);
    // A run ended by a quit has no outcome worth telling.
    if (callbacks.on_end && !tool_runs_ended())
        callbacks.on_end(outcome);
}

} // namespace

Result<std::thread> start_link(const std::string& server, LinkCallbacks callbacks) {
    auto program = tool_path();
    auto child = ChildProcess::spawn(program, {"login", server, "--json"}, ChildOutput::pipe(),
                                     ChildOutput::pipe(), ChildTracking::tool_run);
    if (!child)
        return fail(fmt::format("Could not start {}: {}", program.string(), child.error()));
    try {
        return std::thread(follow_link, std::move(*child), std::move(callbacks));
    } catch (const std::system_error& error) {
        return fail(fmt::format("Could not start {}: {}", program.string(), error.what()));
    }
}

} // namespace zolvane
