#pragma once
// The theme channel: a server page says "moria" or "shire" by navigating to
// "zolvane-theme:" plus the name; the application takes the look for its frame and pages.

#include "core/theme/theme.hpp"
#include "lib/app/app_state.hpp"

namespace zolvane {

// Stores, saves, repaints and reports a changed theme. A page that switches quickly is paced:
// at most four changes a second are taken, and the last report always is, within a quarter of
// a second. Main thread.
void take_theme_report(App& app, Theme theme);

} // namespace zolvane
