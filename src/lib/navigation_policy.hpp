#pragma once
// `allowed`: what the content view may load. Our pages and the saved server load; other web
// and mail links go to the default program; the theme channel is taken and refused.

#include "core/url.hpp"
#include "lib/app_state.hpp"

#include <string>

namespace zolvane {

bool allowed(App& app, const Url& url);
// For the view's hook: an address that does not parse is refused.
bool allowed(App& app, const std::string& uri);

} // namespace zolvane
