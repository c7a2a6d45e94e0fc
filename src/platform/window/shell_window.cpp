/*
 * Wraps a GTK toplevel that stacks web views in a vertical box and reports window events to one
 * handler. The box's border width is the frame: presses and motion on the window's own GdkWindow
 * inside it start a resize or set a resize cursor, with corners of corner_size. hide() remembers
 * the position, and present() or minimize() restores it before the window maps again; present()
 * also spends any held activation token. Configure and window-state signals become resized and
 * moved events by comparison with the last size and position.
 */
#include "platform/window/shell_window.hpp"

#include "platform/window/activation_token.hpp"
#include "platform/window/window_ops.hpp"

#include <gdk/gdkwayland.h>

#include <algorithm>

namespace zolvane::platform {

namespace {

// How far into the frame (and its corners) a press resizes the window.
constexpr int corner_size = 16;

// Paints the whole window in `colour`; background-image none keeps a theme's image from covering
// it.
std::string colour_css(const GdkRGBA& colour) {
    GCharPtr text(gdk_rgba_to_string(&colour));
    return std::string("* { background-color: ") + text.get() + "; background-image: none; }";
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH:
        return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
        return "s-resize";
    case GDK_WINDOW_EDGE_EAST:
        return "e-resize";
    case GDK_WINDOW_EDGE_WEST:
        return "w-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
        return "ne-resize";
    case GDK_WINDOW_EDGE_NORTH_WEST:
        return "nw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
        return "se-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
        return "sw-resize";
    }
    // Reached only for an edge value outside the switch.
    return "default";
}

} // namespace

GdkRGBA parse_colour(const char* text) {
    GdkRGBA colour{0, 0, 0, 1};
    // On failure the colour is set again to opaque black, whatever the parse left in it.
    if (!gdk_rgba_parse(&colour, text))
        colour = GdkRGBA{0, 0, 0, 1};
    return colour;
}

ShellWindow::ShellWindow(std::string label, const WindowOptions& options, EventHandler on_event)
    : m_label(std::move(label)), m_on_event(std::move(on_event)),
      m_application_id(options.application_id) {
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, options.title.c_str());
    gtk_window_set_default_size(m_window, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    // Only a minimum size is hinted; there is no maximum.
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(m_window, options.decorated);
    gtk_window_set_resizable(m_window, TRUE);
    if (options.icon)
        gtk_window_set_icon(m_window, options.icon);

    m_css = adopt(gtk_css_provider_new());
    // Application priority puts this background above the theme's.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
                                   GTK_STYLE_PROVIDER(m_css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The provider must exist before set_background() loads CSS into it.
    set_background(options.background);

    m_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_box));
    gtk_widget_show(GTK_WIDGET(m_box));

    // Presses and motion feed the frame handlers; structure events feed configure-event.
    gtk_widget_add_events(GTK_WIDGET(m_window),
                          GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(&ShellWindow::on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(&ShellWindow::on_state), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(&ShellWindow::on_scale), this);
    // Connected after the default handler, so the GdkWindow exists when the application id is set.
    g_signal_connect_after(m_window, "map", G_CALLBACK(&ShellWindow::on_map), this);
    g_signal_connect(m_window, "button-press-event", G_CALLBACK(&ShellWindow::on_frame_press),
                     this);
    g_signal_connect(m_window, "motion-notify-event", G_CALLBACK(&ShellWindow::on_frame_motion),
                     this);
}

ShellWindow::~ShellWindow() {
    if (m_window) {
        // Disconnected first, so no handler reaches a half-destroyed ShellWindow while GTK tears
        // the window down.
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

void ShellWindow::add_view(std::string label, WebKitWebView* view,
                           std::optional<int> fixed_height) {
    GtkWidget* widget = GTK_WIDGET(view);
    // A fixed height keeps the view at that height and packs it without expanding; other views
    // share the room that is left.
    if (fixed_height) {
        gtk_widget_set_size_request(widget, -1, *fixed_height);
        gtk_box_pack_start(m_box, widget, FALSE, FALSE, 0);
    } else {
        gtk_box_pack_start(m_box, widget, TRUE, TRUE, 0);
    }
    gtk_widget_show(widget);
    // Kept in adding order. A label added twice is found only at its first entry.
    m_views.emplace_back(std::move(label), view);
}

WebKitWebView* ShellWindow::view(std::string_view label) const {
    for (const auto& [name, view] : m_views)
        if (name == label)
            return view;
    return nullptr;
}

GtkOverlay* ShellWindow::view_overlay(std::string_view label) {
    WebKitWebView* found = view(label);
    if (!found)
        return nullptr;
    GtkWidget* widget = GTK_WIDGET(found);
    GtkWidget* parent = gtk_widget_get_parent(widget);
    // A view already wrapped by an earlier call gets the same overlay back.
    if (GTK_IS_OVERLAY(parent))
        return GTK_OVERLAY(parent);
    // A view whose parent is neither an overlay nor the box gives null.
    if (parent != GTK_WIDGET(m_box))
        return nullptr;
    gboolean expand = FALSE;
    gboolean fill = FALSE;
    guint padding = 0;
    GtkPackType pack = GTK_PACK_START;
    int position = 0;
    gtk_box_query_child_packing(m_box, widget, &expand, &fill, &padding, &pack);
    gtk_container_child_get(GTK_CONTAINER(m_box), widget, "position", &position, nullptr);
    GtkWidget* overlay = gtk_overlay_new();
    // The extra reference keeps the view alive between removing it from the box and adding it to
    // the overlay.
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(m_box), widget);
    gtk_container_add(GTK_CONTAINER(overlay), widget);
    g_object_unref(widget);
    // The overlay takes the view's packing and, after reordering, its position. For example, a
    // view at position 1 of 3 stays the middle one.
    gtk_box_pack_start(m_box, overlay, expand, fill, padding);
    gtk_box_reorder_child(m_box, overlay, position);
    gtk_widget_show(overlay);
    return GTK_OVERLAY(overlay);
}

std::optional<std::string> ShellWindow::view_label(const WebKitWebView* view) const {
    for (const auto& [name, candidate] : m_views)
        if (candidate == view)
            return name;
    return std::nullopt;
}

void ShellWindow::set_background(const GdkRGBA& colour) {
    const std::string css = colour_css(colour);
    gtk_css_provider_load_from_data(m_css.get(), css.c_str(), -1, nullptr);
}

void ShellWindow::set_frame_width(int width) {
    // A negative width is taken as 0, which turns the resize frame off (see edge_at).
    gtk_container_set_border_width(GTK_CONTAINER(m_box), static_cast<guint>(std::max(width, 0)));
}

int ShellWindow::frame_width() const {
    return static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(m_box)));
}

std::pair<int, int> ShellWindow::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return {width, height};
}

int ShellWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
}

void ShellWindow::present() {
    // A window manager places a window that maps again as if it were new.
    if (m_hidden_at && !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        gtk_window_move(m_window, m_hidden_at->first, m_hidden_at->second);
    // Cleared even when nothing was moved, so a later present() does not move the window back.
    m_hidden_at.reset();
    // With the desktop's token the window manager lets us take the focus (xdg-activation on
    // Wayland, the startup id's time on X11); without one it may only mark the window.
    if (auto token = take_activation_token()) {
        // GTK 3 on Wayland activates with a token held by the display, not the window.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        if (GDK_IS_WAYLAND_DISPLAY(display))
            gdk_wayland_display_set_startup_notification_id(display, token->c_str());
        else
            gtk_window_set_startup_id(m_window, token->c_str());
    }
    gtk_widget_show(GTK_WIDGET(m_window));
    // Deiconify undoes a minimise, so a minimised window comes back too.
    gtk_window_deiconify(m_window);
    gtk_window_present(m_window);
}

void ShellWindow::hide() {
    if (gtk_widget_get_visible(GTK_WIDGET(m_window))) {
        // Saved only while the window is visible, so hiding twice keeps the place from before the
        // first hide.
        const WindowRect now = place();
        m_hidden_at = std::pair{now.x, now.y};
    }
    gtk_widget_hide(GTK_WIDGET(m_window));
}

void ShellWindow::minimize() {
    // The same restore as in present(), since showing maps a hidden window again.
    if (m_hidden_at && !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        gtk_window_move(m_window, m_hidden_at->first, m_hidden_at->second);
    m_hidden_at.reset();
    // Asked before mapping, the window maps minimised; asked after, the window manager does it.
    gtk_window_iconify(m_window);
    gtk_widget_show(GTK_WIDGET(m_window));
}

WindowRect ShellWindow::place() const {
    WindowRect place;
    gtk_window_get_position(m_window, &place.x, &place.y);
    gtk_window_get_size(m_window, &place.width, &place.height);
    return place;
}

void ShellWindow::set_place(const WindowRect& place) {
    gtk_window_move(m_window, place.x, place.y);
    // Before the window is realised, the size becomes its default so the first map uses it.
    if (gtk_widget_get_realized(GTK_WIDGET(m_window)))
        gtk_window_resize(m_window, place.width, place.height);
    else
        gtk_window_set_default_size(m_window, place.width, place.height);
}

void ShellWindow::maximize() {
    gtk_window_maximize(m_window);
}

std::vector<WindowRect> ShellWindow::work_areas() const {
    std::vector<WindowRect> areas;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const WindowRect rect{area.x, area.y, area.width, area.height};
        // The primary monitor goes first; when there is none, the display's order stays.
        if (monitor == primary)
            areas.insert(areas.begin(), rect);
        else
            areas.push_back(rect);
    }
    return areas;
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // True keeps the window open. With no handler, or when it returns false, GTK goes on to
    // destroy the window.
    return window->m_on_event && window->m_on_event(*window, WindowEvent::close_requested);
}

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    // Example: 800x600 at (10, 10) followed by 800x600 at (20, 10) gives moved. A change to
    // 900x600 gives resized and records its position without a moved event.
    auto* window = static_cast<ShellWindow*>(self);
    // Moves arrive here too; only a change of size is a resize.
    if (event->width != window->m_last_width || event->height != window->m_last_height) {
        window->m_last_width = event->width;
        window->m_last_height = event->height;
        window->m_last_x = event->x;
        window->m_last_y = event->y;
        if (window->m_on_event)
            window->m_on_event(*window, WindowEvent::resized);
    } else if (event->x != window->m_last_x || event->y != window->m_last_y) {
        window->m_last_x = event->x;
        window->m_last_y = event->y;
        if (window->m_on_event)
            window->m_on_event(*window, WindowEvent::moved);
    }
    // False lets GTK's own handling of the event go on.
    return FALSE;
}

gboolean ShellWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // The maximised and full-screen bits may change after the matching configure event.
    constexpr auto geometry = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    // Reported even when a configure event already gave resized for the same change.
    if ((event->changed_mask & geometry) && window->m_on_event)
        window->m_on_event(*window, WindowEvent::resized);
    return FALSE;
}

void ShellWindow::on_scale(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (window->m_on_event)
        window->m_on_event(*window, WindowEvent::scale_changed);
}

void ShellWindow::on_map(GtkWidget* widget, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // The Wayland toplevel is made anew at every map, with the program's name as its id.
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // Set only for a non-empty id on a Wayland window; X11 windows are left as they are.
    if (!window->m_application_id.empty() && gdk_window && GDK_IS_WAYLAND_WINDOW(gdk_window))
        gdk_wayland_window_set_application_id(gdk_window, window->m_application_id.c_str());
}

std::optional<GdkWindowEdge> ShellWindow::edge_at(double x, double y) const {
    const int frame = frame_width();
    // A frame of 0 turns off resizing from the window's edge.
    if (frame <= 0)
        return std::nullopt;
    // The frame is measured inward from all four sides of the window's size.
    const auto [width, height] = inner_size();
    const bool left = x < frame;
    const bool right = x >= width - frame;
    const bool top = y < frame;
    const bool bottom = y >= height - frame;
    if (!left && !right && !top && !bottom)
        return std::nullopt;
    // Corners reach corner_size along each edge, even when the frame is thinner. Example with
    // frame 4 and width 800: (2, 10) is left and near the top, so north-west; (2, 300) is west.
    const bool near_left = x < corner_size;
    const bool near_right = x >= width - corner_size;
    const bool near_top = y < corner_size;
    const bool near_bottom = y >= height - corner_size;
    if ((top && near_left) || (left && near_top))
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((top && near_right) || (right && near_top))
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((bottom && near_left) || (left && near_bottom))
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((bottom && near_right) || (right && near_bottom))
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    // Outside the corners, the top and bottom edges are tested before the sides.
    if (top)
        return GDK_WINDOW_EDGE_NORTH;
    if (bottom)
        return GDK_WINDOW_EDGE_SOUTH;
    if (left)
        return GDK_WINDOW_EDGE_WEST;
    // Only the right edge is left at this point.
    return GDK_WINDOW_EDGE_EAST;
}

gboolean ShellWindow::on_frame_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // Only single primary presses on the window's own GdkWindow count; presses inside the views'
    // windows go to the views.
    if (event->window != gtk_widget_get_window(widget) || event->type != GDK_BUTTON_PRESS ||
        event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    auto edge = window->edge_at(event->x, event->y);
    if (!edge)
        return FALSE;
    begin_resize_with_press(window->m_window, *edge, event);
    // True stops other press handlers, so the press only resizes.
    return TRUE;
}

gboolean ShellWindow::on_frame_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || event->window != gdk_window)
        return FALSE;
    auto edge = window->edge_at(event->x, event->y);
    // Away from the frame, the cursor goes back to the default.
    auto cursor = adopt(gdk_cursor_new_from_name(gtk_widget_get_display(widget),
                                                 edge ? cursor_name(*edge) : "default"));
    gdk_window_set_cursor(gdk_window, cursor.get());
    // False, so other motion handlers still see the event.
    return FALSE;
}

} // namespace zolvane::platform
