#pragma once
// How the application configures the window shell: our page origin, its content security
// policy and where the embedded pages live.

#include "platform/web/web_host.hpp"

namespace zolvane {

inline constexpr const char* page_scheme = "zolvane";
inline constexpr const char* page_host = "app.invalid";
inline constexpr const char* page_origin = "zolvane://app.invalid";
inline constexpr const char* pages_resource_prefix = "/org/zolvane/desktop/pages";
inline constexpr const char* first_run_page = "index.html";
inline constexpr const char* titlebar_page = "titlebar.html";
inline constexpr const char* theme_reporter_file = "theme-reporter.js";
// The command bridge is a script message handler, not a network endpoint: our pages connect
// nowhere.
inline constexpr const char* content_security_policy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "connect-src 'none'";

// Makes the GResource of our pages known to GIO (once).
void register_page_resource();

// The web host configuration; `pages` defaults to the embedded pages.
platform::WebHostConfig web_host_config(platform::PageSource pages = {});

// The text of an embedded page file, or nothing.
std::optional<std::string> embedded_page(std::string_view name);

} // namespace zolvane
