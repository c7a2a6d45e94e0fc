#include "lib/server/server_choice.hpp"

#include "core/server/server_address.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/window/main_window.hpp"
#include "platform/runtime/task_pool.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <mutex>
#include <utility>

namespace zolvane {
namespace {

std::mutex probe_options_lock;
ProbeOptions probe_options_value;

ProbeOptions probe_options() {
    std::lock_guard guard(probe_options_lock);
    return probe_options_value;
}

// A task must never let an exception reach the thread it runs on: that would end the
// process. A failed step answers the page with its text instead.
template <class Work>
void answering_failures(const platform::CommandReplyPtr& reply, const char* step, Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        reply->reject(fmt::format("{} failed: {}", step, error.what()));
    } catch (...) {
        reply->reject(fmt::format("{} failed", step));
    }
}

void finish(App& app, const std::string& origin, const Result<std::string>& probed,
            const platform::CommandReplyPtr& reply) {
    note_server_reachability(origin, probed ? std::string("probe answered, server chosen")
                                            : "probe failed: " + probed.error());
    if (!probed)
        return reply->reject(probed.error());
    if (auto adopted = adopt_server(app, origin); !adopted)
        return reply->reject(adopted.error());
    reply->resolve(
        nlohmann::json(*probed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

void override_probe_options(ProbeOptions options) {
    std::lock_guard guard(probe_options_lock);
    probe_options_value = std::move(options);
}

ProbeOptions current_probe_options() {
    return probe_options();
}

Result<void> adopt_server(App& app, const std::string& origin) {
    const auto previous = app.settings.copy().server;
    {
        auto settings = app.settings.lock();
        settings->server = origin;
        if (auto saved = save_settings(app.settings_dir(), *settings); !saved)
            return fail(fmt::format("could not save the settings: {}", saved.error()));
    }
    // Re-opening the same server keeps its agent; the agent of another server must not keep
    // working once the user has moved on. Stopping leaves Settings.agent as it is.
    if (previous != origin) {
        app.agent().stop();
        // The new origin may notify from its first load; the old one no longer.
        notifications_follow_new_server(app);
    }
    if (auto opened = open_main(app, origin); !opened)
        return opened;
    // The title bar shows the chosen server's host: a changed server is announced once, even
    // when neither the theme nor the agent's state changes with it.
    if (previous != origin)
        report_status(app);
    return {};
}

void set_server_command(App& app, const CommandArgs& args, const platform::CommandReplyPtr& reply) {
    auto address = args.string("address");
    if (!address)
        return reply->reject(address.error());

    auto& runtime = platform::async_runtime();
    runtime.spawn([&app, &runtime, address = std::move(*address), reply] {
        answering_failures(reply, "set_server", [&] {
            auto origin = normalize_server_address(address);
            if (!origin)
                return reply->reject(origin.error());
            // A locked server may still be opened again, never changed.
            if (is_managed_lock(ManagedChoice::server) && managed_defaults().server != *origin)
                return reply->reject(refuse_if_locked(ManagedChoice::server).error());
            // The probe may take its whole deadline: it gets a thread of its own, and the rest
            // of the change goes back to the runtime once it has an answer.
            runtime.spawn_blocking([&app, &runtime, origin = std::move(*origin), reply] {
                answering_failures(reply, "the probe", [&] {
                    auto probed = probe_server(origin, probe_options());
                    runtime.spawn([&app, origin, probed = std::move(probed), reply] {
                        answering_failures(reply, "set_server",
                                           [&] { finish(app, origin, probed, reply); });
                    });
                });
            });
        });
    });
}

} // namespace zolvane
