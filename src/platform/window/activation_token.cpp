/*
 * Keeps one desktop activation token in a file-wide slot. A scope fills the slot, present() takes
 * the token once, and the scope's end clears whatever is left. The start helpers read the
 * environment and move XDG_ACTIVATION_TOKEN into DESKTOP_STARTUP_ID before GTK starts.
 */
#include "platform/window/activation_token.hpp"

#include <cstdlib>

namespace zolvane::platform {

namespace {

std::optional<std::string> g_token;

} // namespace

ActivationTokenScope::ActivationTokenScope(std::string token) {
    // An empty token leaves the slot as it was.
    if (!token.empty())
        g_token = std::move(token);
}

ActivationTokenScope::~ActivationTokenScope() {
    g_token.reset();
}

std::optional<std::string> take_activation_token() {
    auto token = std::move(g_token);
    // Moving out of an optional leaves it engaged with an empty string; the reset makes the next
    // take give none.
    g_token.reset();
    return token;
}

std::string start_activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

void adopt_start_activation_token() {
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    if (!token || !*token)
        return;
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    if (!startup_id || !*startup_id)
        setenv("DESKTOP_STARTUP_ID", token, 1);
    unsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace zolvane::platform
