/*
 * Switches the agent on or off from two entry points, the menus' toggle and the page command. Both
 * go through set_agent. set_agent first saves the wish under the settings lock, then starts the
 * agent for the saved server or stops it. After a start, a detached thread refreshes the folder
 * list and opens the main window when there is nothing to work in.
 */
#include "lib/agent/agent_commands.hpp"

#include "core/desktop/app_info.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/agent/project_folders.hpp"
#include "lib/app/detached_job.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/message_box.hpp"
#include "platform/window/dialogs.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

// Without a folder the agent can do nothing: show the first-run page, where one is added.
void refresh_folders_after_start(App& app) {
    // If the refresh fails, no window is opened.
    auto answer = refresh_remote(app);
    if (answer && (!answer->enabled || answer->roots.empty()))
        (void)open_main(app, std::nullopt);
}

} // namespace

Result<void> set_agent(App& app, bool on) {
    {
        // The settings lock is released at the end of this block, before the agent is started or
        // stopped.
        auto settings = app.settings.lock();
        settings->agent = on;
        // On a failed save the in-memory flag is already changed, and the agent is left as it was.
        if (auto saved = save_settings(app.settings_dir(), *settings); !saved)
            return fail(fmt::format("could not save the settings: {}", saved.error()));
    }
    const auto server = app.server();
    // Turning on without a valid server takes the stop branch and still returns success.
    if (on && server) {
        app.agent().start(*server);
        run_detached([&app] { refresh_folders_after_start(app); });
    } else {
        app.agent().stop();
    }
    return {};
}

void toggle_agent(App& app) {
    if (auto switched = set_agent(app, !app.agent().is_on()); !switched)
        platform::show_message(
            message_box(platform::MessageKind::error, package_name, switched.error()));
}

void set_agent_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply) {
    auto on = args.boolean("on");
    if (!on)
        return reply->reject(on.error());
    if (auto switched = set_agent(app, *on); !switched)
        return reply->reject(switched.error());
    // The page gets the JSON text null as its answer.
    reply->resolve("null");
}

} // namespace zolvane
