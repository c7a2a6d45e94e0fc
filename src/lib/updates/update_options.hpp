#pragma once
// What the application's updater works with: the update source compiled into this build, the
// background check's timing and the restart into the installed release.

#include "core/result.hpp"
#include "platform/updates/update_installer.hpp"

#include <chrono>
#include <functional>

namespace zolvane {

struct UpdateOptions {
    UpdateSettings source;
    // The background check: the first check after `first_check`, each later one
    // `check_interval` after the previous one has ended.
    std::chrono::milliseconds first_check{std::chrono::seconds(20)};
    std::chrono::milliseconds check_interval{std::chrono::seconds(21600)};
    // Ends this process and starts the installed release; returns only when that fails.
    std::function<Result<void>()> restart;
};

// The build's own options: its manifest URL and public key, version 0.7.1, restart_app.
UpdateOptions compiled_update_options();

// The options in force (a copy); the compiled ones unless replaced.
UpdateOptions update_options();
// Replaces the options for every check, install and background thread that starts later.
// Tests point the updater at a loopback server with their own CA and key this way.
void set_update_options(UpdateOptions options);

} // namespace zolvane
