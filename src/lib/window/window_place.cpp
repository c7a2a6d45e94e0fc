#include "lib/window/window_place.hpp"

#include "core/settings/window_place.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/window_ops.hpp"

#include <optional>
#include <vector>

namespace zolvane {

namespace {

constexpr const char* state_key = "window";
// Long enough for a drag or a maximise to settle, short enough to be saved before a quit.
constexpr guint settle_ms = 400;

// Main thread only.
struct Tracking {
    std::optional<WindowPlace> last; // what the state file holds
    guint timer = 0;
};

Tracking& tracking() {
    static Tracking instance;
    return instance;
}

PlaceRect rect_of(const platform::WindowRect& r) {
    return {r.x, r.y, r.width, r.height};
}

gboolean on_settled(gpointer) {
    tracking().timer = 0;
    auto* window = main_window();
    if (App* app = current_app(); app && window)
        save_window_place(*app, *window);
    return G_SOURCE_REMOVE;
}

} // namespace

void restore_window_place(App& app, platform::ShellWindow& window) {
    auto saved = window_place_from_json(app.state().get(state_key));
    if (!saved)
        return;
    tracking().last = saved;
    std::vector<PlaceRect> areas;
    for (const auto& area : window.work_areas())
        areas.push_back(rect_of(area));
    const WindowPlace place = fit_window_place(*saved, areas, min_width, min_height);
    window.set_place({place.normal.x, place.normal.y, place.normal.width, place.normal.height});
    if (place.maximized)
        window.maximize();
}

void note_window_place(App&, platform::ShellWindow& window) {
    if (!gtk_widget_get_visible(GTK_WIDGET(window.gtk())))
        return;
    auto& track = tracking();
    if (track.timer != 0)
        g_source_remove(track.timer);
    track.timer = g_timeout_add(settle_ms, on_settled, nullptr);
}

void save_window_place(App& app, platform::ShellWindow& window) {
    auto& track = tracking();
    if (!gtk_widget_get_visible(GTK_WIDGET(window.gtk())))
        return;
    const bool maximized = platform::window_is_maximized(window.gtk()).value_or(false);
    const bool fullscreen = platform::window_is_fullscreen(window.gtk()).value_or(false);
    WindowPlace place;
    if (maximized || fullscreen) {
        // The size to come back to is the one from before: keep it, or make one up.
        place.normal =
            track.last ? track.last->normal : PlaceRect{0, 0, initial_width, initial_height};
        place.maximized = maximized || (track.last && track.last->maximized);
    } else {
        place.normal = rect_of(window.place());
    }
    if (track.last == place)
        return;
    track.last = place;
    // A failed save keeps the place for this run; there is nobody to tell.
    (void)app.state().set(state_key, window_place_json(place));
}

} // namespace zolvane
