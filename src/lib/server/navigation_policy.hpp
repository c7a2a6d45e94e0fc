#pragma once
// `allowed`: what the content view may load. Our pages and the saved server load; other web
// and mail links go to the default program; the theme channel is taken and refused.

#include "core/desktop/opener_pace.hpp"
#include "core/url/url.hpp"
#include "lib/app/app_state.hpp"
#include "platform/web/navigation_hooks.hpp"

#include <chrono>
#include <string>

namespace zolvane {

// What a page makes the default program open without a click: one launch in this interval.
inline constexpr std::chrono::seconds unclicked_open_interval{5};

// The rules for a navigation the program or the user started. Mail links reach the mail
// program with the address and the headers to, cc, bcc, subject and body only.
bool allowed(App& app, const Url& url);
// For the view's hook: an address that does not parse is refused.
bool allowed(App& app, const std::string& uri);

// The content view's hooks. `allowed` decides what the top frame shows, except that our pages
// load only when the program loads them (or from the view's history): a page's navigation to
// them is refused. Frames of web pages load in place (their own redirects too) but never our
// pages, local files or the theme channel; the top frame's redirect to another origin is not
// followed and goes to the default program; new windows open the server in the view itself
// and other web and mail addresses only on the user's click; nothing a frame does reaches the
// default program without a click, and what the top document sends there without one is
// paced (`unclicked_open_interval`).
platform::NavigationHooks content_navigation_hooks(App& app);
platform::NavigationVerdict
decide_content_navigation(App& app, const platform::NavigationRequest& request, OpenerPace& pace);
// The top frame may show `uri`: `allowed` without its side effects.
bool top_frame_may_load(App& app, const std::string& uri);
// A frame may show `uri`: web pages, blank and data documents.
bool frame_may_load(const std::string& uri);

// The user asked for `uri` outside (the context menu): web and mail addresses go to the
// default program, mail links cut to their address and plain headers.
void open_link_outside(const std::string& uri);

// The title-bar view shows its own page and nothing else.
bool titlebar_may_load(const std::string& uri);

} // namespace zolvane
