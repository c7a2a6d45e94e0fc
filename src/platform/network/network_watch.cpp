/*
 * Keeps one process-wide watch on GIO's default network monitor and calls on_back only when
 * availability goes from false to true; later calls replace the callback without connecting again.
 */
#include "platform/network/network_watch.hpp"

#include <gio/gio.h>

namespace zolvane::platform {

namespace {

struct NetworkWatch {
    std::function<void()> on_back;
    bool available = true;
    gulong handler = 0;
};

NetworkWatch& network_watch() {
    static NetworkWatch watch;
    return watch;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* watch = static_cast<NetworkWatch*>(data);
    const bool was_available = watch->available;
    watch->available = available;
    if (available && !was_available && watch->on_back)
        watch->on_back();
}

} // namespace

void watch_network(std::function<void()> on_back) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    auto& watch = network_watch();
    watch.on_back = std::move(on_back);
    if (!monitor || watch.handler != 0)
        return;
    // Starts from the monitor's current state, so a network already up at start does not count as
    // coming back.
    watch.available = g_network_monitor_get_network_available(monitor);
    // The watch is process-wide and lives as long as the default monitor.
    watch.handler =
        g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), &watch);
}

} // namespace zolvane::platform
