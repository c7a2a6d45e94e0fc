/*
 * Runs update checks and installs off the main thread and answers the user through message boxes
 * posted to the main thread. The background thread and the interactive task both go through
 * check_for_update, which reads the current options, logs the outcome and stores the found version
 * in App. install_update does not use that stored version: it checks again with its own installer,
 * installs, stops the agent and restarts.
 */
#include "lib/updates/updates.hpp"

#include "core/agent_records/status.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/app/native_text.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/updates/update_switch.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/runtime/task_pool.hpp"
#include "platform/updates/app_replacer.hpp"
#include "platform/updates/app_restart.hpp"
#include "platform/window/dialogs.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

namespace zolvane {

namespace {

constexpr const char* box_title = "Zolvane";

// Message boxes never block the task that shows them.
void show_message(platform::MessageBox box, std::function<void(bool)> on_answer = {}) {
    // The box and the callback are moved into the posted task, so the caller returns before the
    // box is shown.
    platform::post_to_main([box = std::move(box), on_answer = std::move(on_answer)] {
        platform::show_message(box, on_answer);
    });
}

void show_error(std::string text) {
    show_message({platform::MessageKind::error, box_title, std::move(text), "OK", std::nullopt});
}

// A new installer is built from the options for every check; a failure to build one becomes the
// check's error.
Result<std::optional<AvailableUpdate>> look_for_update(const UpdateOptions& options) {
    auto installer = UpdateInstaller::create(options.source);
    if (!installer)
        return fail(installer.error());
    return installer->check();
}

void interactive_check(App& app) {
    // Only a locked-off switch refuses; a switch the user turned off still allows a check the user
    // asks for.
    if (is_managed_lock(ManagedChoice::updates) && !updates_enabled(app)) {
        show_message({platform::MessageKind::info, box_title,
                      native_text("Your administrator has turned updates off."), "OK",
                      std::nullopt});
        return;
    }
    const auto found = check_for_update(app);
    if (!found) {
        show_message({platform::MessageKind::warning, box_title,
                      fmt::format("Could not look for updates: {}", found.error()), "OK",
                      std::nullopt});
    } else if (!*found) {
        show_message({platform::MessageKind::info, "Zolvane is up to date",
                      fmt::format("Zolvane {} is the newest release.", app_version), "OK",
                      std::nullopt});
    } else if (!running_from_appimage()) {
        // Only an AppImage replaces itself; the Debian package's program belongs to the
        // package manager (and a build tree to its builder).
        show_message({platform::MessageKind::info, "Update Zolvane",
                      native_text("Zolvane %(version)s is available (this is %(current)s). "
                                  "Updates of this installation come through your package "
                                  "manager.",
                                  {{"version", **found}, {"current", app_version}}),
                      "OK", std::nullopt});
    } else {
        show_message({platform::MessageKind::info, "Update Zolvane",
                      fmt::format("Zolvane {} is available (this is {}). Install it now? Zolvane "
                                  "starts again afterwards; the agent stops for a moment.",
                                  **found, app_version),
                      "Install", "Later"},
                     [&app](bool install) {
                         if (install)
                             start_update_install(app);
                     });
    }
}

} // namespace

Result<std::optional<std::string>> check_for_update(App& app) {
    auto found = look_for_update(update_options());
    log_event(!found   ? "update check failed: " + found.error()
              : *found ? "update check: " + (*found)->version + " is available"
                       : std::string("update check: up to date"));
    if (!found)
        return fail(found.error());
    std::optional<std::string> version;
    if (*found)
        version = (*found)->version;
    *app.update.lock() = version;
    report_status(app);
    return version;
}

void start_background_update_check(App& app) {
    // Read once: a later set_update_options changes neither delay of a thread already started.
    const UpdateOptions options = update_options();
    try {
        // The detached thread holds App by reference and never ends, so App must live as long as
        // the process.
        std::thread([&app, first = options.first_check, interval = options.check_interval] {
            std::this_thread::sleep_for(first);
            for (;;) {
                // The switch is read on every wake, so turning it off skips later checks without
                // ending the thread.
                if (updates_enabled(app))
                    (void)check_for_update(app);
                std::this_thread::sleep_for(interval);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no background check; the user can still ask for one.
    }
}

void start_interactive_update_check(App& app) {
    platform::async_runtime().spawn_blocking([&app] { interactive_check(app); });
}

Result<void> install_update(App& app) {
    // Refused before any network work when the program is not an AppImage.
    if (!running_from_appimage())
        return fail(native_text("Updates of this installation come through your package manager."));
    const UpdateOptions options = update_options();
    auto installer = UpdateInstaller::create(options.source);
    if (!installer)
        return fail(installer.error());
    const auto found = installer->check();
    if (!found)
        return fail(found.error());
    if (!*found)
        return fail("Zolvane is up to date.");
    log_event("update: installing " + (*found)->version);
    if (auto installed = installer->download_and_install(**found); !installed) {
        log_event("update failed: " + installed.error());
        return fail(fmt::format("The update could not be installed: {}", installed.error()));
    }
    // The agent runs on until the new release is in place.
    app.agent().stop();
    // An empty restart function falls back to restart_app; either one returns only on failure, and
    // that error becomes the error box's text.
    return options.restart ? options.restart() : restart_app();
}

void start_update_install(App& app) {
    platform::async_runtime().spawn_blocking([&app] {
        // Only a failure reaches the user here; a success ends in the restart.
        if (auto installed = install_update(app); !installed)
            show_error(installed.error());
    });
}

} // namespace zolvane
