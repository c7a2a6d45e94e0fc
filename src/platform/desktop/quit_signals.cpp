/*
 * Turns SIGTERM, SIGINT and SIGHUP into main-loop callbacks: one GLib Unix signal source per
 * signal, all sharing one copy of the handler.
 */
#include "platform/desktop/quit_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace zolvane::platform {

namespace {

struct Watch {
    std::shared_ptr<const std::function<void(int)>> on_signal;
    int signal_number;
};

gboolean on_unix_signal(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    (*watch->on_signal)(watch->signal_number);
    // Continuing keeps the source installed, so a repeated signal calls the handler again.
    return G_SOURCE_CONTINUE;
}

} // namespace

void watch_quit_signals(std::function<void(int signal_number)> on_signal) {
    auto shared = std::make_shared<const std::function<void(int)>>(std::move(on_signal));
    // Each source owns its Watch and deletes it through the destroy notify. The shared_ptr keeps
    // the handler alive until the last source is gone.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add_full(G_PRIORITY_HIGH, signal_number, &on_unix_signal,
                               new Watch{shared, signal_number},
                               [](gpointer data) { delete static_cast<Watch*>(data); });
}

} // namespace zolvane::platform
