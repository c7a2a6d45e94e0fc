#pragma once
// Compiled-in facts about the application.

namespace zolvane {

inline constexpr const char* package_name = "zolvane-desktop";
inline constexpr const char* product_name = "Zolvane";
inline constexpr const char* app_description =
    "Zolvane Desktop: your Zolvane server in a window, with the agent on this computer";
// Names the per-user configuration and log directories and the single-instance bus name.
inline constexpr const char* app_id = "org.zolvane.desktop";

} // namespace zolvane
