/*
 * Quitting runs once: the first request starts a worker that ends the tool runs and stops the
 * agent, then posts the shell's exit to the main thread. Every later request only raises the hurry
 * flag and tells the agent to hurry. Signals reach the same path after a filter drops repeats.
 */
#include "lib/app/quitting.hpp"

#include "agent/child_process.hpp"
#include "core/desktop/repeated_signals.hpp"
#include "platform/desktop/quit_signals.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/shell.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace zolvane {

namespace {

std::atomic<bool> g_quitting{false};
std::atomic<bool> g_hurry{false};

// The tool runs end on their own thread while the agent stops here, so their waits overlap; when
// no thread can be made, the runs are ended first, in line.
void end_children(App& app) {
    std::thread tool_runs;
    try {
        tool_runs = std::thread([] { end_tool_runs(tool_run_grace, g_hurry); });
    } catch (const std::system_error&) {
        end_tool_runs(tool_run_grace, g_hurry);
    }
    app.agent().stop();
    if (tool_runs.joinable())
        tool_runs.join();
}

void finish_quit() {
    // The exit is posted to the main thread and skipped when the shell is already gone.
    platform::post_to_main([] {
        if (platform::Shell::exists())
            platform::Shell::get().exit(0);
    });
}

} // namespace

void request_quit(App& app) {
    if (g_quitting.exchange(true)) {
        g_hurry = true;
        app.agent().hurry();
        return;
    }
    // The main loop goes on meanwhile, so that a second request is heard.
    try {
        std::thread([&app] {
            end_children(app);
            finish_quit();
        }).detach();
    } catch (const std::system_error&) {
        end_children(app);
        finish_quit();
    }
}

void quit_on_signals(App& app) {
    // Runs on the main thread only, so the repeat filter needs no lock.
    platform::watch_quit_signals([&app, repeats = RepeatedSignals()](int signal_number) mutable {
        if (repeats.is_new_request(signal_number, RepeatedSignals::Clock::now()))
            request_quit(app);
    });
}

} // namespace zolvane
