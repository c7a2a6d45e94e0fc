/*
 * Takes a theme named by a page's navigation path and, when it differs from the current one,
 * stores it, saves the settings, repaints the window frame, both views and the find bar, and
 * reports the status.
 */
#include "lib/theme_channel.hpp"

#include "core/settings_store.hpp"
#include "lib/content_view.hpp"
#include "lib/main_window.hpp"
#include "lib/status_report.hpp"

#include <fmt/format.h>

namespace zolvane {

void take_theme_report(App& app, std::string_view path) {
    const auto theme = parse_theme(path);
    // A name that does not parse is ignored without any report.
    if (!theme)
        return;
    {
        auto current = app.theme.lock();
        // An unchanged theme triggers no save, no repaint and no status report.
        if (*current == *theme)
            return;
        *current = *theme;
    }
    {
        auto settings = app.settings.lock();
        settings->theme = std::string(theme_name(*theme));
        if (auto saved = save_settings(app.settings_dir(), *settings); !saved) {
            // Nobody is shown this: the new look stays in memory, the file keeps the old one.
            [[maybe_unused]] const auto dropped =
                fmt::format("could not save the settings: {}", saved.error());
        }
    }
    const ThemeColours colours = theme_colours(*theme);
    // Without a main window, only the find bar is repainted and the status reported.
    if (auto* window = main_window()) {
        window->set_background(platform::parse_colour(colours.frame));
        const GdkRGBA view_colour = platform::parse_colour(colours.view);
        for (const char* label : {titlebar_view_label, content_view_label})
            if (WebKitWebView* view = window->view(label))
                webkit_web_view_set_background_color(view, &view_colour);
    }
    paint_find_bar(*theme);
    report_status(app);
}

} // namespace zolvane
