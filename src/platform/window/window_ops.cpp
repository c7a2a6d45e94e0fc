/*
 * Reads a window's maximised and fullscreen state from its GDK window, toggles maximise, and
 * starts window-manager moves and resizes from a button press that is kept while the button is
 * held. track_button_presses stores a copy of each press on the widget under one data key, and the
 * release clears it. held_button_press reads that copy back, and the begin functions hand its
 * button, root position and time to GTK. track_button_presses must be called on a widget before
 * any held press can be found on it.
 */
#include "platform/window/window_ops.hpp"

#include <array>
#include <utility>

namespace zolvane::platform {

namespace {

// The object-data key for the copied press. Replacing or clearing it frees the old copy through
// gdk_event_free.
constexpr const char* press_key = "shell-held-press";

std::optional<GdkWindowState> window_state(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window)
        return std::nullopt;
    return gdk_window_get_state(gdk_window);
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
    // Only single presses are stored; double and triple clicks leave the earlier copy in place.
    if (event->type == GDK_BUTTON_PRESS)
        g_object_set_data_full(G_OBJECT(widget), press_key,
                               gdk_event_copy(reinterpret_cast<GdkEvent*>(event)),
                               reinterpret_cast<GDestroyNotify>(gdk_event_free));
    return FALSE; // the page still gets the press
}

gboolean on_release(GtkWidget* widget, GdkEventButton*, gpointer) {
    // Setting the key to null runs the destroy notify, which frees the stored copy.
    g_object_set_data(G_OBJECT(widget), press_key, nullptr);
    return FALSE;
}

} // namespace

std::optional<bool> window_is_maximized(GtkWindow* window) {
    auto state = window_state(window);
    if (!state)
        return std::nullopt;
    return (*state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

std::optional<bool> window_is_fullscreen(GtkWindow* window) {
    auto state = window_state(window);
    if (!state)
        return std::nullopt;
    return (*state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void toggle_maximize(GtkWindow* window) {
    // A window that is not yet realised counts as not maximised, so it gets maximised.
    if (window_is_maximized(window).value_or(false))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

void track_button_presses(GtkWidget* widget) {
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(on_release), nullptr);
}

const GdkEventButton* held_button_press(GtkWidget* widget) {
    return static_cast<const GdkEventButton*>(g_object_get_data(G_OBJECT(widget), press_key));
}

bool begin_move_with_press(GtkWindow* window, const GdkEventButton* press) {
    if (!press)
        return false;
    // The window manager takes the press's button, root position and timestamp for the drag; the
    // root coordinates are truncated to whole pixels.
    gtk_window_begin_move_drag(window, static_cast<gint>(press->button),
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                               press->time);
    return true;
}

bool begin_resize_with_press(GtkWindow* window, GdkWindowEdge edge, const GdkEventButton* press) {
    if (!press)
        return false;
    gtk_window_begin_resize_drag(window, edge, static_cast<gint>(press->button),
                                 static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                                 press->time);
    return true;
}

// Matching is exact and case-sensitive; any other name gives none.
std::optional<GdkWindowEdge> parse_window_edge(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, GdkWindowEdge>, 8> edges{{
        {"north", GDK_WINDOW_EDGE_NORTH},
        {"south", GDK_WINDOW_EDGE_SOUTH},
        {"east", GDK_WINDOW_EDGE_EAST},
        {"west", GDK_WINDOW_EDGE_WEST},
        {"north-east", GDK_WINDOW_EDGE_NORTH_EAST},
        {"north-west", GDK_WINDOW_EDGE_NORTH_WEST},
        {"south-east", GDK_WINDOW_EDGE_SOUTH_EAST},
        {"south-west", GDK_WINDOW_EDGE_SOUTH_WEST},
    }};
    for (const auto& [text, edge] : edges)
        if (text == name)
            return edge;
    return std::nullopt;
}

} // namespace zolvane::platform
