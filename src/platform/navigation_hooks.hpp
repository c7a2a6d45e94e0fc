#pragma once
// Navigation hooks of a web view that see more than the address: whether the page asks for a
// new window, whether a user's click started it, and which loads end up in the top frame.
//
// The engine does not say which frame a navigation is for. So a navigation that only a frame
// may make is let through (`load`), and the top frame is checked again where the engine does
// say it: when its load starts or is redirected (stopped there at once) and when its response
// arrives (refused there, so nothing of it is ever shown). Responses of frames are checked the
// same way.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zolvane::platform {

struct NavigationRequest {
    std::string uri;
    bool new_window = false;   // window.open, a link with a target of its own
    bool user_gesture = false; // started by the user's click or key
    bool link_clicked = false; // the activation of a link
};

enum class NavigationVerdict {
    load,      // go on (for a new window: refused, see load_here)
    refuse,    // nothing loads
    load_here, // a new-window request shown in this view instead
};

struct NavigationHooks {
    // Every navigation and new-window request of the view.
    std::function<NavigationVerdict(const NavigationRequest&)> decide;
    // The top frame is about to load `uri`. `starting` is true once per load (its start or a
    // redirect; the hook may act on a refusal then), false at its response. False stops it.
    std::function<bool(const std::string& uri, bool starting)> top_frame;
    // A frame's document `uri` has arrived; false refuses it.
    std::function<bool(const std::string& uri)> frame;
};

// Installs the hooks on `view` for the view's lifetime. New windows are never made.
void install_navigation_hooks(WebKitWebView* view, NavigationHooks hooks);

} // namespace zolvane::platform
