/*
 * Connects key-press and scroll handlers to a widget and stores each handler in the widget's
 * object data, so it is freed with the widget. A key handler runs before or after the widget's
 * class handler. A second call for the same slot swaps the handler but keeps the connection.
 * Ctrl-wheel events become whole steps of -1 or +1. Smooth deltas are added up, so that, for
 * example, three events of dy 0.4 give one +1 on the third event and leave 0.2 pending.
 */
#include "platform/web/view_keys.hpp"

#include <cmath>

namespace zolvane::platform {

namespace {

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return (*static_cast<KeyHandler*>(data))(*event) ? TRUE : FALSE;
}

struct WheelState {
    std::function<void(int)> handler;
    double pending = 0; // smooth scrolling: the part of a step turned so far
};

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* state = static_cast<WheelState*>(data);
    // Without Ctrl the event goes on to the widget, for ordinary scrolling.
    if (!(event->state & GDK_CONTROL_MASK))
        return FALSE;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        state->handler(-1);
        return TRUE;
    case GDK_SCROLL_DOWN:
        state->handler(1);
        return TRUE;
    case GDK_SCROLL_SMOOTH: {
        double dx = 0;
        double dy = 0;
        // A smooth event without deltas is still swallowed.
        if (!gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy))
            return TRUE;
        state->pending += dy;
        while (std::fabs(state->pending) >= 1.0) {
            const int direction = state->pending > 0 ? 1 : -1;
            // Each whole step is taken off and the remainder kept, so small movements in one
            // direction add up across events.
            state->pending -= direction;
            state->handler(direction);
        }
        return TRUE;
    }
    default:
        // With Ctrl held, sideways scrolling is swallowed without a call.
        return TRUE;
    }
}

template <class T>
T* keep_with(GtkWidget* widget, const char* key, T* data) {
    // The destroy notify deletes the object when the widget is finalized or the key is set again.
    g_object_set_data_full(G_OBJECT(widget), key, data,
                           [](gpointer owned) { delete static_cast<T*>(owned); });
    return data;
}

void connect_key_handler(GtkWidget* widget, const char* key, KeyHandler handler, bool after) {
    // A second call replaces the handler; the connection stays.
    if (auto* existing = static_cast<KeyHandler*>(g_object_get_data(G_OBJECT(widget), key))) {
        *existing = std::move(handler);
        return;
    }
    auto* owned = keep_with(widget, key, new KeyHandler(std::move(handler)));
    // Connecting after the default handler means the handler runs only once the widget's own
    // handler has let the event go on.
    if (after)
        g_signal_connect_after(widget, "key-press-event", G_CALLBACK(on_key), owned);
    else
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key), owned);
}

} // namespace

void on_key_first(GtkWidget* widget, KeyHandler handler) {
    connect_key_handler(widget, "shell-key-first", std::move(handler), false);
}

void on_key_unhandled(GtkWidget* widget, KeyHandler handler) {
    // After the class handler: a web view's own handler stops the first delivery and lets the
    // one through that comes back unused by the page.
    connect_key_handler(widget, "shell-key-unhandled", std::move(handler), true);
}

void on_ctrl_wheel(GtkWidget* widget, std::function<void(int)> handler) {
    auto* owned = keep_with(widget, "shell-ctrl-wheel", new WheelState{std::move(handler)});
    gtk_widget_add_events(widget, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(on_scroll), owned);
}

} // namespace zolvane::platform
