#include "platform/web/memory_release.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

namespace zolvane::platform {

namespace {

unsigned asked = 0;
unsigned done = 0;
bool clearing = false;

void on_cleared(GObject* manager, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &raw);
    GErrorPtr error(raw);
    clearing = false;
    ++done;
}

void on_low_memory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer data) {
    // One release at a time: warnings come again while the system stays short.
    if (clearing)
        return;
    auto* context = static_cast<WebKitWebContext*>(data);
    clearing = true;
    ++asked;
    // The memory cache also holds the back-forward pages; each web process drops both.
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, on_cleared,
                                      nullptr);
}

} // namespace

void release_memory_on_warning(WebKitWebContext* context) {
    static GMemoryMonitor* monitor = nullptr;
    if (monitor || !context)
        return;
    // Kept for the process's life, as the context is.
    monitor = g_memory_monitor_dup_default();
    if (!monitor)
        return;
    g_signal_connect_data(
        monitor, "low-memory-warning", G_CALLBACK(on_low_memory), g_object_ref(context),
        [](gpointer context, GClosure*) { g_object_unref(context); }, GConnectFlags(0));
}

unsigned memory_releases_asked() {
    return asked;
}

unsigned memory_releases_done() {
    return done;
}

} // namespace zolvane::platform
