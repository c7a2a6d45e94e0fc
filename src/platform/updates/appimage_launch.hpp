#pragma once
// How the runtime of our AppImage started this program. The runtime says so through variables
// (APPIMAGE, APPDIR, …); those are inherited by everything a program starts, so an APPIMAGE
// from a terminal that is itself an AppImage must not make another installation replace that
// file: the variables count only when APPDIR is the folder of the running program.

#include <filesystem>
#include <optional>

namespace zolvane {

struct AppImageLaunch {
    std::filesystem::path image; // the AppImage file the runtime mounted
    int restart_fd = -1;         // the runtime's restart request pipe, or -1 when it has none
};

// Reads the runtime's variables, keeps what they say when they describe this program, and
// removes them (with ARGV0, OWD and APPIMAGE_EXTRACT_AND_RUN) from the environment, so that
// nothing this program starts takes them for its own. Call once, before any thread starts.
void adopt_appimage_environment();

// What adopt_appimage_environment found; none when our AppImage's runtime did not start us.
const std::optional<AppImageLaunch>& appimage_launch();

// Forgets what was adopted (tests).
void forget_appimage_launch();

// Asks the runtime to start the AppImage file again once this program has ended (after the
// file was replaced by an update). False when the runtime takes no such request.
bool request_restart_from_runtime();

} // namespace zolvane
