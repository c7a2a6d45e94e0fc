/*
 * Applies theme reports from server pages, paced by a gate: a report is either applied at once or
 * held. A single GLib timeout then applies whatever the gate holds when it is due. Applying stores
 * the theme, saves the settings, sets the dark variant, repaints the frame, both views and the
 * find bar, and sends a status report.
 */
#include "lib/server/theme_channel.hpp"

#include "core/settings/settings_store.hpp"
#include "core/theme/theme_report_gate.hpp"
#include "lib/commands/status_report.hpp"
#include "lib/server/content_view.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/dark_variant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace zolvane {

namespace {

// At most four changes a second reach the settings file and the pages.
constexpr std::chrono::milliseconds report_interval{250};

// Main thread only, like the reports themselves.
ThemeReportGate& gate() {
    // One gate for the process, built on first use with the 250 ms interval.
    static ThemeReportGate instance(report_interval);
    return instance;
}
// Id of the pending timeout, or 0 when none is pending; only one exists at a time.
guint waiting_timer = 0;

void apply_theme(App& app, Theme theme) {
    {
        auto current = app.theme.lock();
        // An unchanged theme is not saved, repainted or reported.
        if (*current == theme)
            return;
        *current = theme;
    }
    {
        auto settings = app.settings.lock();
        settings->theme = std::string(theme_name(theme));
        if (auto saved = save_settings(app.settings_dir(), *settings); !saved) {
            // Nobody is shown this: the new look stays in memory, the file keeps the old one.
            [[maybe_unused]] const auto dropped =
                fmt::format("could not save the settings: {}", saved.error());
        }
    }
    const ThemeColours colours = theme_colours(theme);
    // Only moria asks the platform for the dark variant.
    platform::prefer_dark_variant(theme == Theme::moria);
    if (auto* window = main_window()) {
        window->set_background(platform::parse_colour(colours.frame));
        const GdkRGBA view_colour = platform::parse_colour(colours.view);
        for (const char* label : {titlebar_view_label, content_view_label})
            if (WebKitWebView* view = window->view(label))
                webkit_web_view_set_background_color(view, &view_colour);
    }
    paint_find_bar(theme);
    report_status(app);
}

gboolean on_waiting_due(gpointer) {
    // Cleared first: returning G_SOURCE_REMOVE ends this source, and a later report must be able
    // to schedule a new one.
    waiting_timer = 0;
    const auto theme = gate().take(ThemeReportGate::Clock::now());
    // Nothing happens when there is no app or the gate holds nothing.
    if (App* app = current_app(); app && theme)
        apply_theme(*app, *theme);
    return G_SOURCE_REMOVE;
}

} // namespace

void take_theme_report(App& app, Theme theme) {
    const auto now = ThemeReportGate::Clock::now();
    // The gate decides: when it hands back a theme, that theme is applied now.
    if (const auto at_once = gate().report(theme, app.theme.copy(), now)) {
        apply_theme(app, *at_once);
        return;
    }
    const auto due = gate().due();
    // With nothing held, or a timer already pending, there is nothing to schedule; the pending
    // timer will take the latest held report.
    if (!due || waiting_timer != 0)
        return;
    // Rounded up so the timer does not fire early: a due time 100.3 ms away gives 101 ms, and a
    // due time already past gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    waiting_timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
                                  on_waiting_due, nullptr);
}

} // namespace zolvane
