/*
 * Keeps one process-wide UpdateOptions behind a mutex: filled lazily from the build's compiled
 * source on the first read, or replaced outright by set_update_options.
 */
#include "lib/updates/update_options.hpp"

#include "core/agent_records/status.hpp"
#include "core/updates/update_config.hpp"
#include "platform/updates/app_restart.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace zolvane {

namespace {

std::mutex g_lock;
std::optional<UpdateOptions> g_options;

} // namespace

UpdateOptions compiled_update_options() {
    UpdateOptions options;
    options.source.manifest_url = std::string(update_manifest_url());
    options.source.public_key = std::string(update_public_key());
    options.source.running_version = app_version;
    options.restart = &restart_app;
    return options;
}

UpdateOptions update_options() {
    std::lock_guard guard(g_lock);
    // Filled only by a read that finds nothing set, so an earlier set_update_options means the
    // compiled options are never built.
    if (!g_options)
        g_options = compiled_update_options();
    return *g_options;
}

void set_update_options(UpdateOptions options) {
    std::lock_guard guard(g_lock);
    g_options = std::move(options);
}

} // namespace zolvane
