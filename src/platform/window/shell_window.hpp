#pragma once
// An undecorated native window holding web views stacked in a vertical box whose border is the
// window's frame. Resizing from the frame edges is done here, since there is no system border.

#include "platform/runtime/glib_handle.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolvane::platform {

struct WindowOptions {
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool decorated = false;
    GdkRGBA background{0, 0, 0, 1};
    GdkPixbuf* icon = nullptr; // none: the default window icon
    // On Wayland, the id the desktop matches with the desktop file (name without ".desktop")
    // for the window's icon and name; none: the program's name.
    std::string application_id;
};

enum class WindowEvent { resized, moved, scale_changed, close_requested };

// A window's place on the screen, in the window system's (root) pixels.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ShellWindow {
public:
    // Answers whether the event is handled (for close_requested: true prevents the close).
    using EventHandler = std::function<bool(ShellWindow& window, WindowEvent event)>;

    ShellWindow(std::string label, const WindowOptions& options, EventHandler on_event);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    const std::string& label() const { return m_label; }
    GtkWindow* gtk() const { return m_window; }
    GtkBox* content_box() const { return m_box; }

    // Packs `view` below the views added before. A fixed height keeps the view at that height;
    // without one the view takes the remaining space.
    void add_view(std::string label, WebKitWebView* view, std::optional<int> fixed_height);
    WebKitWebView* view(std::string_view label) const;
    // An overlay around the view, in the view's place and with its size, for widgets that
    // float over the view (made on first use; null without such a view).
    GtkOverlay* view_overlay(std::string_view label);
    std::optional<std::string> view_label(const WebKitWebView* view) const;

    void set_background(const GdkRGBA& colour);
    void set_frame_width(int width);
    int frame_width() const;

    // Logical (device-independent) pixels.
    std::pair<int, int> inner_size() const;
    int scale_factor() const;

    // Showing again after hide() puts the window where it was when hidden.
    void present();
    void hide();
    // Minimised, but in the task list: shown first when hidden (or not yet shown).
    void minimize();

    // Where the window is now (position of its frame, size of the window).
    WindowRect place() const;
    // Moves and sizes the window; before it is first shown this is where it appears.
    void set_place(const WindowRect& place);
    void maximize();
    // The work areas of the screen's monitors, the primary one first.
    std::vector<WindowRect> work_areas() const;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_frame_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_frame_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    std::optional<GdkWindowEdge> edge_at(double x, double y) const;

    std::string m_label;
    GtkWindow* m_window = nullptr; // owned by GTK's toplevel list; destroyed with us
    GtkBox* m_box = nullptr;
    GObjectPtr<GtkCssProvider> m_css;
    EventHandler m_on_event;
    std::string m_application_id;
    std::vector<std::pair<std::string, WebKitWebView*>> m_views;
    int m_last_width = -1;
    int m_last_height = -1;
    int m_last_x = 0;
    int m_last_y = 0;
    std::optional<std::pair<int, int>> m_hidden_at;
};

// Parses "#rrggbb" (or any colour GDK knows); black when it does not parse.
GdkRGBA parse_colour(const char* text);

} // namespace zolvane::platform
