/*
 * Keeps one process-wide tray watch. Closing the main window saves its place first, then hides the
 * window when a tray host is present or minimises it otherwise.
 */
#include "lib/window/tray_host.hpp"

#include "lib/desktop/desktop_commands.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/window_place.hpp"
#include "platform/desktop/tray_host_watch.hpp"

#include <memory>

namespace zolvane {

namespace {

std::unique_ptr<platform::TrayHostWatch> g_watch;

void follow_tray_host(App& app, bool present) {
    if (!present) {
        // The tray that held the hidden window went: show it in the task list instead.
        if (auto* window = main_window();
            window && !gtk_widget_get_visible(GTK_WIDGET(window->gtk())))
            window->minimize();
    }
    report_desktop(app);
}

} // namespace

void start_tray_host_watch(App& app) {
    // A second call keeps the first watch, so only the first App is captured.
    if (g_watch)
        return;
    g_watch = std::make_unique<platform::TrayHostWatch>(
        [&app](bool present) { follow_tray_host(app, present); });
}

bool tray_host_present() {
    return g_watch && g_watch->present();
}

void close_main_window(App& app) {
    auto* window = main_window();
    if (!window)
        return;
    // Saved before hiding, because save_window_place skips a window that is not visible.
    save_window_place(app, *window);
    if (tray_host_present())
        window->hide();
    else
        window->minimize();
}

} // namespace zolvane
