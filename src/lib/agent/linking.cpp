/*
 * Runs one link attempt at a time. The `linking` flag is checked and set under its own lock, then
 * start_link runs with two callbacks. on_code loads the approval address in the content view on
 * the main thread. on_end clears the flag and, on success, opens the main window for the server
 * and switches the agent on; on failure it shows an error box on the main thread. Either way,
 * status is reported afterwards.
 */
#include "lib/agent/linking.hpp"

#include "agent/link_runner.hpp"
#include "core/desktop/app_info.hpp"
#include "lib/agent/agent_commands.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/message_box.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/dialogs.hpp"

namespace zolvane {

namespace {

// The approval page opens where the user is already signed in to the server.
void show_approval_page(const std::string& address) {
    // The address is captured by value because the posted job runs later.
    platform::post_to_main([address] {
        // Nothing is loaded when there is no content view, but the window is still presented.
        if (WebKitWebView* content = main_view(content_view_label))
            webkit_web_view_load_uri(content, address.c_str());
        if (auto* window = main_window())
            window->present();
    });
}

void finish_link(App& app, const std::string& server, const Result<void>& outcome) {
    *app.linking.lock() = false;
    if (outcome) {
        (void)open_main(app, server);
        (void)set_agent(app, true);
    } else {
        // The message is moved into the job so that the box is built and shown on the main thread.
        platform::post_to_main([message = outcome.error()] {
            platform::show_message(
                message_box(platform::MessageKind::error, link_failed_title, message));
        });
    }
    report_status(app);
}

} // namespace

Result<void> link_computer(App& app) {
    const auto server = app.server();
    if (!server)
        return fail("Choose a server first.");
    {
        // Checking and setting under one lock keeps two callers from both starting.
        auto linking = app.linking.lock();
        if (*linking)
            return fail("Linking is already in progress.");
        *linking = true;
    }
    LinkCallbacks callbacks;
    callbacks.on_code = &show_approval_page;
    // The server is copied, because the callback outlives this call.
    callbacks.on_end = [&app, server = *server](const Result<void>& outcome) {
        finish_link(app, server, outcome);
    };
    auto reader = start_link(*server, std::move(callbacks));
    if (!reader) {
        *app.linking.lock() = false;
        return fail(reader.error());
    }
    // Detached: the attempt goes on alone, and on_end is what clears the flag.
    reader->detach();
    return {};
}

void link_from_menu(App& app) {
    if (auto started = link_computer(app); !started)
        platform::show_message(
            message_box(platform::MessageKind::warning, package_name, started.error()));
}

void link_computer_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    if (auto started = link_computer(app); !started)
        return reply->reject(started.error());
    reply->resolve("null");
}

} // namespace zolvane
