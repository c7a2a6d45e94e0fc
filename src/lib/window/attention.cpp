/*
 * Tracks one attention request for the main window: request_attention sets the urgency hint and
 * the tray's attention state and hooks the window's focus and map events, and either event, or
 * clear_attention, clears both. g_requested is read and written on the main thread only;
 * clear_attention posts there from other threads.
 */
#include "lib/window/attention.hpp"

#include "lib/window/main_window.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/shell.hpp"

namespace zolvane {

namespace {

bool g_requested = false;

void clear_now() {
    // With no Shell, nothing is cleared, not even the flag.
    if (!platform::Shell::exists())
        return;
    g_requested = false;
    if (auto* tray = platform::Shell::get().tray())
        tray->set_attention(false);
    if (auto* window = main_window())
        gtk_window_set_urgency_hint(window->gtk(), FALSE);
}

gboolean on_window_shown(GtkWidget*, GdkEvent*, gpointer) {
    if (g_requested)
        clear_now();
    // FALSE lets the event go on to the window's other handlers.
    return FALSE;
}

// Once per window: whichever way it is shown or focused, the request is over.
void watch_window(GtkWindow* window) {
    // The mark on the window keeps repeated requests from connecting the handlers again.
    if (g_object_get_data(G_OBJECT(window), "attention-watched"))
        return;
    g_object_set_data(G_OBJECT(window), "attention-watched", GINT_TO_POINTER(1));
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_window_shown), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_window_shown), nullptr);
}

} // namespace

void request_attention() {
    auto* window = main_window();
    if (!window)
        return;
    GtkWindow* gtk = window->gtk();
    watch_window(gtk);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    // Shown means visible, realised and not minimised; only a shown and active window skips the
    // request.
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(gtk)) && gdk &&
                       !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    if (shown && gtk_window_is_active(gtk))
        return;
    g_requested = true;
    gtk_window_set_urgency_hint(gtk, TRUE);
    if (auto* tray = platform::Shell::get().tray())
        tray->set_attention(true);
}

void clear_attention() {
    if (platform::on_main_thread())
        clear_now();
    else
        platform::post_to_main(&clear_now);
}

bool attention_requested() {
    return g_requested;
}

} // namespace zolvane
