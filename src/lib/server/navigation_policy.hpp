#pragma once
// `allowed`: what the content view may load. Our pages and the saved server load; other web
// and mail links go to the default program; the theme channel is taken and refused.

#include "core/url/url.hpp"
#include "lib/app/app_state.hpp"
#include "platform/web/navigation_hooks.hpp"

#include <string>

namespace zolvane {

bool allowed(App& app, const Url& url);
// For the view's hook: an address that does not parse is refused.
bool allowed(App& app, const std::string& uri);

// The content view's hooks. `allowed` decides what the top frame shows; frames of web pages
// load in place but never our pages, local files or the theme channel; new windows open the
// server in the view itself and other web and mail addresses only on the user's click; and
// nothing a frame does reaches the default program without a click.
platform::NavigationHooks content_navigation_hooks(App& app);
platform::NavigationVerdict decide_content_navigation(App& app,
                                                      const platform::NavigationRequest& request);
// The top frame may show `uri`: `allowed` without its side effects.
bool top_frame_may_load(App& app, const std::string& uri);
// A frame may show `uri`: web pages, blank and data documents.
bool frame_may_load(const std::string& uri);

} // namespace zolvane
