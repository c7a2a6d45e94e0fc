#pragma once
// The system's word that the network is back (GIO's network monitor).

#include <functional>

namespace zolvane::platform {

// Calls `on_back` on the main thread whenever the network monitor reports the network
// available after it was not. Main thread; one watcher per process (a second call replaces
// the first).
void watch_network(std::function<void()> on_back);

} // namespace zolvane::platform
