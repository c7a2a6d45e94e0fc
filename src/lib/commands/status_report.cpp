/*
 * Gathers a Status snapshot from App and sends its JSON to every view as the "status" event, on
 * the main thread.
 */
#include "lib/commands/status_report.hpp"

#include "agent/tool_locations.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/shell.hpp"

namespace zolvane {

Status build_status(App& app) {
    Status status;
    status.server = app.server();
    // The linked check reads the tool's files; no lock of App is held meanwhile.
    status.linked = status.server && is_linked(*status.server);
    status.agent = app.agent().current_state();
    status.agent_wanted = app.agent().is_on();
    {
        // Update and remote are locked together, so the record shows both as they were at one
        // moment.
        auto update = app.update.lock();
        auto remote = app.remote.lock();
        status.update = *update;
        status.remote = *remote;
        status.theme = app.theme.copy();
        status.version = app_version;
    }
    return status;
}

void emit_status(const Status& status) {
    // The text is serialised on the calling thread. The post drops the event when the shell no
    // longer exists.
    platform::post_to_main([text = to_json_text(status)] {
        if (platform::Shell::exists())
            platform::Shell::get().web().emit_all("status", text);
    });
}

void report_status(App& app) {
    emit_status(build_status(app));
}

} // namespace zolvane
