#pragma once
// The token the desktop hands over with a user's request to bring a window forward: an
// xdg-activation token on Wayland, a startup id on X11. It is held only while that request is
// served, and the next ShellWindow::present() uses it. Main thread only.

#include <optional>
#include <string>

namespace zolvane::platform {

// Holds `token` (when not empty) for the lifetime of the scope.
class ActivationTokenScope {
public:
    explicit ActivationTokenScope(std::string token);
    ~ActivationTokenScope();
    ActivationTokenScope(const ActivationTokenScope&) = delete;
    ActivationTokenScope& operator=(const ActivationTokenScope&) = delete;
};

// The held token, which is used up by taking it.
std::optional<std::string> take_activation_token();

// The token our own start was given (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID), or empty.
std::string start_activation_token();

// Before GTK starts: GTK 3 takes the start's token for the first window only from
// DESKTOP_STARTUP_ID, while Wayland launchers hand it over as XDG_ACTIVATION_TOKEN; it is moved
// there (and so used once, not passed on to the programs we start).
void adopt_start_activation_token();

} // namespace zolvane::platform
