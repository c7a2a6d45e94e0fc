// A test probe preloaded (LD_PRELOAD) into the program, for tests on a Wayland compositor, where
// no tool outside a client can tell where its windows are or what they show. It stays inert in
// every process but the program. Once the program's main loop runs it owns
// org.zolvane.test.WindowProbe on the session bus and answers there:
//   State() -> s   JSON: the display backend; the main window (mapped, visible, iconified,
//                  maximized, active, width, height, scale, draws, leaves: how often the pointer
//                  left its surface, as when a move or resize starts; presses: how many button
//                  presses it got); the last pointer position
//                  seen in the main window and in a pop-up (menu) window, in their logical
//                  pixels, with a running number; the mapped pop-up windows' sizes; the find
//                  bar's place in the window; the web views' places in the window and whether
//                  their pages have loaded.
//   PixelRatios() -> s  JSON: window.devicePixelRatio of each web view of the main window, top
//                  to bottom, as its page sees it.
//   Shot(s path)   draws the main window at its device scale into a PNG file (path ending in
//                  ".png") or a binary PPM file.

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool in_program = false;

struct PointerSeen {
    double x = 0;
    double y = 0;
    unsigned long number = 0;
};
PointerSeen main_pointer;
PointerSeen popup_pointer;
unsigned long motion_number = 0;
unsigned long main_draws = 0;
// How often the pointer left the main window's surface: a move or resize by the compositor
// starts with that.
unsigned long main_leaves = 0;
unsigned long main_presses = 0;

__attribute__((constructor)) void probe_init() {
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char* name = std::strrchr(exe, '/');
    in_program = length > 0 && name && std::strcmp(name + 1, "zolvane-desktop") == 0;
}

// The program's main window: the normal toplevel titled "Zolvane" that holds the views' box.
GtkWindow* main_window() {
    GtkWindow* best = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL)
            continue;
        const char* title = gtk_window_get_title(window);
        // Other windows with the name (a status icon's, a tray's) hold no content box.
        if (title && std::strcmp(title, "Zolvane") == 0 && !GTK_IS_DIALOG(window) &&
            GTK_IS_BOX(gtk_bin_get_child(GTK_BIN(window))))
            best = window;
    }
    g_list_free(windows);
    return best;
}

gboolean on_main_draw(GtkWidget*, cairo_t*, gpointer) {
    ++main_draws;
    return FALSE;
}

void watch_main_window() {
    GtkWindow* window = main_window();
    if (window && !g_object_get_data(G_OBJECT(window), "probe-watched")) {
        g_object_set_data(G_OBJECT(window), "probe-watched", GINT_TO_POINTER(1));
        g_signal_connect(window, "draw", G_CALLBACK(on_main_draw), nullptr);
    }
}

// Coordinates in `window` made coordinates in its toplevel GDK window.
void to_toplevel(GdkWindow* window, double& x, double& y) {
    GdkWindow* top = gdk_window_get_toplevel(window);
    while (window && window != top) {
        double px = 0;
        double py = 0;
        gdk_window_coords_to_parent(window, x, y, &px, &py);
        x = px;
        y = py;
        window = gdk_window_get_parent(window);
    }
}

void on_event(GdkEvent* event, gpointer) {
    watch_main_window();
    if (event->type == GDK_LEAVE_NOTIFY && event->crossing.detail != GDK_NOTIFY_INFERIOR &&
        gdk_window_get_toplevel(event->any.window) == event->any.window) {
        GtkWindow* window = main_window();
        if (window && gtk_widget_get_window(GTK_WIDGET(window)) == event->any.window)
            ++main_leaves;
    }
    if (event->type == GDK_BUTTON_PRESS) {
        GtkWindow* window = main_window();
        if (window &&
            gdk_window_get_toplevel(event->any.window) == gtk_widget_get_window(GTK_WIDGET(window)))
            ++main_presses;
    }
    if (event->type == GDK_MOTION_NOTIFY || event->type == GDK_ENTER_NOTIFY) {
        double x = 0;
        double y = 0;
        gdk_event_get_coords(event, &x, &y);
        GdkWindow* window = event->any.window;
        gpointer data = nullptr;
        gdk_window_get_user_data(gdk_window_get_toplevel(window), &data);
        if (data && GTK_IS_WINDOW(data)) {
            to_toplevel(window, x, y);
            auto* toplevel = GTK_WINDOW(data);
            PointerSeen* seen = nullptr;
            if (toplevel == main_window())
                seen = &main_pointer;
            else if (gtk_window_get_window_type(toplevel) == GTK_WINDOW_POPUP)
                seen = &popup_pointer;
            if (seen)
                *seen = PointerSeen{x, y, ++motion_number};
        }
    }
    gtk_main_do_event(event);
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

std::string pointer_json(const PointerSeen& seen) {
    char text[128];
    std::snprintf(text, sizeof text, "[%.1f, %.1f, %lu]", seen.x, seen.y, seen.number);
    return text;
}

std::string rect_json(int x, int y, int width, int height) {
    char text[128];
    std::snprintf(text, sizeof text, "{\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d}", x, y,
                  width, height);
    return text;
}

// The place of `widget` in its toplevel, as {"x", "y", "width", "height"}.
std::string place_json(GtkWidget* widget, GtkWidget* toplevel) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    return rect_json(x, y, gtk_widget_get_allocated_width(widget),
                     gtk_widget_get_allocated_height(widget));
}

void collect(GtkWidget* widget, GtkWidget* toplevel, std::string& views, std::string& find_bar) {
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        std::string place = place_json(widget, toplevel);
        place.pop_back();
        place += ", \"loaded\": ";
        place += boolean(!webkit_web_view_is_loading(WEBKIT_WEB_VIEW(widget)) &&
                         webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget)));
        views += (views.empty() ? "" : ", ") + place + "}";
        return;
    }
    const char* name = gtk_widget_get_name(widget);
    if (name && std::strcmp(name, "find-bar") == 0) {
        find_bar = "{\"shown\": " + boolean(gtk_widget_get_mapped(widget)) +
                   ", \"place\": " + place_json(widget, toplevel) + "}";
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            collect(GTK_WIDGET(child->data), toplevel, views, find_bar);
        g_list_free(children);
    }
}

// Whether the pointer is over the window now, as the display server last said: not once the
// compositor has taken the pointer for a move or resize.
bool pointer_over(GtkWidget* window) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkWindow* under =
        gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr);
    return under && gdk_window_get_toplevel(under) == gtk_widget_get_window(window);
}

std::string state_json() {
    watch_main_window();
    GdkDisplay* display = gdk_display_get_default();
    std::string json = "{\"backend\": \"";
    json += GDK_IS_WAYLAND_DISPLAY(display) ? "wayland" : "other";
    json += "\", \"main\": ";
    GtkWindow* window = main_window();
    std::string views;
    std::string find_bar = "null";
    if (window) {
        GtkWidget* widget = GTK_WIDGET(window);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        json += "{\"mapped\": " + boolean(gtk_widget_get_mapped(widget)) +
                ", \"visible\": " + boolean(gtk_widget_get_visible(widget)) +
                ", \"iconified\": " + boolean(state & GDK_WINDOW_STATE_ICONIFIED) +
                ", \"maximized\": " + boolean(state & GDK_WINDOW_STATE_MAXIMIZED) +
                ", \"active\": " + boolean(gtk_window_is_active(window)) +
                ", \"width\": " + std::to_string(width) +
                ", \"height\": " + std::to_string(height) +
                ", \"scale\": " + std::to_string(gtk_widget_get_scale_factor(widget)) +
                ", \"draws\": " + std::to_string(main_draws) +
                ", \"leaves\": " + std::to_string(main_leaves) +
                ", \"presses\": " + std::to_string(main_presses) +
                ", \"pointer_over\": " + boolean(pointer_over(widget)) + "}";
        collect(widget, widget, views, find_bar);
    } else {
        json += "null";
    }
    std::string popups;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* popup = GTK_WIDGET(item->data);
        if (gtk_window_get_window_type(GTK_WINDOW(popup)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(popup) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(popup))))
            popups += (popups.empty() ? "" : ", ") +
                      rect_json(0, 0, gtk_widget_get_allocated_width(popup),
                                gtk_widget_get_allocated_height(popup));
    }
    g_list_free(windows);
    json += ", \"pointer\": {\"main\": " + pointer_json(main_pointer) +
            ", \"popup\": " + pointer_json(popup_pointer) + "}";
    json += ", \"menus\": [" + popups + "]";
    json += ", \"find_bar\": " + find_bar;
    json += ", \"views\": [" + views + "]}";
    return json;
}

// Draws the main window as GTK draws it to the screen, at its device scale.
std::string shot(const char* path) {
    GtkWindow* window = main_window();
    if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window)))
        return "the main window is not shown";
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::string error;
    if (g_str_has_suffix(path, ".png")) {
        if (cairo_surface_write_to_png(surface, path) != CAIRO_STATUS_SUCCESS)
            error = "could not write the PNG file";
    } else if (std::FILE* out = std::fopen(path, "wb")) {
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        std::fprintf(out, "P6\n%d %d\n255\n", w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                guint32 pixel = 0;
                std::memcpy(&pixel, data + y * stride + x * 4, 4);
                const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                              static_cast<unsigned char>(pixel >> 8),
                                              static_cast<unsigned char>(pixel)};
                std::fwrite(rgb, 1, 3, out);
            }
        }
        std::fclose(out);
    } else {
        error = "could not write the PPM file";
    }
    cairo_surface_destroy(surface);
    return error;
}

constexpr const char* probe_xml = R"XML(<node>
  <interface name="org.zolvane.test.WindowProbe">
    <method name="State"><arg type="s" direction="out"/></method>
    <method name="Shot"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="PixelRatios"><arg type="s" direction="out"/></method>
  </interface>
</node>)XML";

// Asks each view in turn, then answers the call with the list.
struct RatioQuery {
    GDBusMethodInvocation* invocation;
    GList* views;
    GList* next;
    std::string answer;
};

void ask_next(RatioQuery* query);

void on_ratio(GObject* view, GAsyncResult* result, gpointer data) {
    auto* query = static_cast<RatioQuery*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    char text[32] = "null";
    if (value) {
        std::snprintf(text, sizeof text, "%g", jsc_value_to_double(value));
        g_object_unref(value);
    }
    if (error)
        g_error_free(error);
    query->answer += (query->answer.empty() ? "" : ", ") + std::string(text);
    ask_next(query);
}

void ask_next(RatioQuery* query) {
    if (!query->next) {
        const std::string json = "[" + query->answer + "]";
        g_dbus_method_invocation_return_value(query->invocation,
                                              g_variant_new("(s)", json.c_str()));
        g_list_free(query->views);
        delete query;
        return;
    }
    auto* view = WEBKIT_WEB_VIEW(query->next->data);
    query->next = query->next->next;
    webkit_web_view_evaluate_javascript(view, "window.devicePixelRatio", -1, nullptr, nullptr,
                                        nullptr, &on_ratio, query);
}

void find_views(GtkWidget* widget, GList** views) {
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        *views = g_list_append(*views, widget);
    } else if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            find_views(GTK_WIDGET(child->data), views);
        g_list_free(children);
    }
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::strcmp(method, "State") == 0) {
        const std::string json = state_json();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", json.c_str()));
    } else if (std::strcmp(method, "PixelRatios") == 0) {
        auto* query = new RatioQuery{invocation, nullptr, nullptr, {}};
        if (GtkWindow* window = main_window())
            find_views(GTK_WIDGET(window), &query->views);
        query->next = query->views;
        ask_next(query);
    } else {
        const gchar* path = nullptr;
        g_variant_get(parameters, "(&s)", &path);
        const std::string error = shot(path);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", error.c_str()));
    }
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    static const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(probe_xml, nullptr);
    g_dbus_connection_register_object(connection, "/org/zolvane/test/WindowProbe",
                                      node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

} // namespace

extern "C" void gtk_main() {
    using Main = void (*)();
    static auto real = reinterpret_cast<Main>(dlsym(RTLD_NEXT, "gtk_main"));
    static bool started = false;
    if (in_program && !started) {
        started = true;
        gdk_event_handler_set(&on_event, nullptr, nullptr);
        g_bus_own_name(G_BUS_TYPE_SESSION, "org.zolvane.test.WindowProbe",
                       G_BUS_NAME_OWNER_FLAGS_NONE, &on_bus, nullptr, nullptr, nullptr, nullptr);
    }
    real();
}
