/*
 * Sets GTK and WebKit environment variables before those libraries start. setenv is called with
 * overwrite 0, so a value already in the environment is kept. The DMA-BUF rule is a pure function,
 * testable apart from the probes of /proc, /sys and the session variables.
 */
#include "platform/desktop/environment_fixes.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zolvane::platform {

namespace {

bool nvidia_driver_loaded() {
    std::error_code error;
    // Either path counts as the driver being loaded. The error_code overload makes a missing or
    // unreadable path read as absent instead of throwing.
    return std::filesystem::exists("/proc/driver/nvidia/version", error) ||
           std::filesystem::exists("/sys/module/nvidia", error);
}

bool running_on_x11() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::string_view(type) == "x11")
        return true;
    // Without an explicit x11 session type, X11 is assumed only when DISPLAY is non-empty and
    // WAYLAND_DISPLAY is unset or empty.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    return (!wayland || !*wayland) && display && *display;
}

} // namespace

bool should_disable_dmabuf(bool variable_set, bool nvidia_driver, bool on_x11) {
    // Example: variable unset, NVIDIA loaded and X11 gives true; flipping any one input gives
    // false.
    return !variable_set && nvidia_driver && on_x11;
}

void apply_environment_fixes() {
    if (should_disable_dmabuf(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr,
                              nvidia_driver_loaded(), running_on_x11()))
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("GTK_USE_PORTAL", "0", 0);
}

} // namespace zolvane::platform
