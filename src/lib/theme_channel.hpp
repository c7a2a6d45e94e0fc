#pragma once
// The theme channel: a server page says "moria" or "shire" by navigating to
// "zolvane-theme:" plus the name; the application takes the look for its frame and pages.

#include "lib/app_state.hpp"

#include <string_view>

namespace zolvane {

inline constexpr const char* theme_channel_scheme = "zolvane-theme";

// Stores, saves, repaints and reports a changed theme; `path` must be exactly "moria" or
// "shire". A page that switches quickly is paced: at most four changes a second are taken, and
// the last report always is, within a quarter of a second. Main thread.
void take_theme_report(App& app, std::string_view path);

} // namespace zolvane
