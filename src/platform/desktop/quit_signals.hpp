#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, a Ctrl-C in the terminal) as events of the
// main loop, through GLib's Unix signal source rather than a raw handler.

#include <functional>

namespace zolvane::platform {

// From now on each of the three signals calls `on_signal` on the main loop, with the signal's
// number, instead of ending the process. Call once, on the main thread.
void watch_quit_signals(std::function<void(int signal_number)> on_signal);

} // namespace zolvane::platform
