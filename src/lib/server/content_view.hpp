#pragma once
// The content view as a browser tab: keys, zoom remembered per server, the find bar, the
// context menu and spell checking. Navigation rules are in navigation_policy.

#include "core/theme/theme.hpp"
#include "lib/app/app_state.hpp"
#include "platform/window/shell_window.hpp"

#include <gtk/gtk.h>

#include <string>

namespace zolvane {

// What a key does in the window (none: the key is not ours).
enum class ContentKey {
    none,
    reload,
    reload_bypass_cache,
    back,
    forward,
    zoom_in,
    zoom_out,
    zoom_reset,
    find,
    find_next,
    find_previous,
    close_find,
    print,
    quit,
    close_window,
};
ContentKey content_key(guint keyval, GdkModifierType state);
// Keys a page never gets: quitting and closing the window (as in browsers), back and forward
// (the engine does not say whether a page used an arrow key).
bool is_reserved_key(ContentKey key);

// Sets up the content view of `window` (and the keys of the title-bar view). Main thread,
// once, right after the views are added.
void set_up_content_view(App& app, platform::ShellWindow& window);

// Runs what a key does; false when there is nothing to do.
bool run_content_key(App& app, ContentKey key);

// The content view's zoom: sets and remembers the level for the shown server.
void set_content_zoom(App& app, double level);

// Paints the find bar in the theme's colours.
void paint_find_bar(Theme theme);

} // namespace zolvane
