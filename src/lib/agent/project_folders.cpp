/*
 * Keeps App's cached answer about project folders in step with the tool. Every change runs `remote
 * <words>` on a detached thread through publish_change. Refreshes run `remote list` through
 * refresh_remote. Both skip all side effects once tool_runs_ended() is true. A failed change is
 * sent to every page as a "remote-error" event, while a failed refresh clears the cache. The page
 * commands check their arguments, start the work, and resolve at once, before it ends.
 */
#include "lib/agent/project_folders.hpp"

#include "agent/child_process.hpp"
#include "agent/remote_runner.hpp"
#include "core/text/utf8.hpp"
#include "lib/app/detached_job.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/window/main_window.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/shell.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>

namespace zolvane {

namespace {

void emit_remote_error(const std::string& text) {
    // The text comes from the tool or the file system: replace what is not UTF-8.
    auto payload =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::post_to_main([payload = std::move(payload)] {
        // The event is dropped when no shell exists by the time the job runs.
        if (platform::Shell::exists())
            platform::Shell::get().web().emit_all("remote-error", payload);
    });
}

void publish_change(App& app, const std::vector<std::string>& words) {
    auto answer = run_remote(words);
    // Once tool runs have ended, the answer is dropped: no cache write, no event, no status.
    if (tool_runs_ended())
        return;
    if (!answer) {
        emit_remote_error(answer.error());
        return;
    }
    // Read before the answer is moved into the cache.
    const bool restart_needed = answer->restart_needed;
    *app.remote.lock() = std::move(*answer);
    // A restart happens only while the agent is on and a valid server is saved.
    if (restart_needed && app.agent().is_on()) {
        if (auto server = app.server())
            app.agent().start(*server);
    }
    report_status(app);
}

} // namespace

Result<Remote> refresh_remote(App& app) {
    auto answer = run_remote({"list"});
    if (tool_runs_ended())
        return answer;
    {
        // The remote lock is released before report_status is called.
        auto cached = app.remote.lock();
        if (answer)
            *cached = *answer;
        else
            cached->reset();
    }
    report_status(app);
    return answer;
}

void start_remote_refresh(App& app) {
    run_detached([&app] { (void)refresh_remote(app); });
}

void change_remote(App& app, std::vector<std::string> words) {
    // `words` is moved into the job, which runs after this returns.
    run_detached([&app, words = std::move(words)] { publish_change(app, words); });
}

void choose_remote_folder(App& app) {
    platform::post_to_main([&app] {
        auto* window = main_window();
        // Without a main window, the chooser opens with no parent.
        platform::choose_folder(
            folder_chooser_title, window ? window->gtk() : nullptr,
            [&app](std::optional<std::filesystem::path> folder) {
                if (folder)
                    change_remote(app, {"add", decode_utf8_lossy(folder->native())});
            });
    });
}

bool is_remote_mode(std::string_view mode) {
    // The match is exact and case-sensitive, so "Manual" is refused.
    constexpr std::array<std::string_view, 4> modes{"manual", "edit", "auto", "plan"};
    for (auto known : modes)
        if (mode == known)
            return true;
    return false;
}

void remote_refresh_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    start_remote_refresh(app);
    // The reply does not wait for the refresh, which runs detached.
    reply->resolve("null");
}

void remote_add_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    choose_remote_folder(app);
    reply->resolve("null");
}

void remote_remove_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply) {
    auto dir = args.string("dir");
    if (!dir)
        return reply->reject(dir.error());
    // Refused here, before anything runs: the tool would act on the text before the NUL.
    if (auto problem = argument_problem({*dir}))
        return reply->reject(*problem);
    // The page learns of a failure only through the "remote-error" event.
    change_remote(app, {"remove", *dir});
    reply->resolve("null");
}

void remote_mode_command(App& app, const CommandArgs& args,
                         const platform::CommandReplyPtr& reply) {
    auto mode = args.string("mode");
    if (!mode)
        return reply->reject(mode.error());
    // The refused text is echoed back in the message.
    if (!is_remote_mode(*mode))
        return reply->reject(fmt::format("no such mode: {}", *mode));
    change_remote(app, {"mode", *mode});
    reply->resolve("null");
}

void remote_terminal_command(App& app, const CommandArgs& args,
                             const platform::CommandReplyPtr& reply) {
    auto on = args.boolean("on");
    if (!on)
        return reply->reject(on.error());
    // The boolean becomes the tool's word, "on" or "off".
    change_remote(app, {"terminal", *on ? "on" : "off"});
    reply->resolve("null");
}

} // namespace zolvane
