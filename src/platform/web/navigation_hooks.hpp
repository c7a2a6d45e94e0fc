#pragma once
// Navigation hooks of a web view that see more than the address: whether the page asks for a
// new window, whether a user's click started it, whether the top document started it, and
// which responses arrive for the top frame and which for frames.
//
// The engine does not say which frame a navigation is for. A navigation that only a frame may
// make is let through, and the top frame's response is checked again (where the engine does
// say it), so that nothing of it is ever shown there. For a navigation the top document
// started, the page is asked whether one of its frames shows that address.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zolvane::platform {

struct NavigationRequest {
    std::string uri;
    bool new_window = false;   // window.open, a link with a target of its own
    bool user_gesture = false; // started by the user's click or key
    bool link_clicked = false; // the activation of a link
    // Started by the top document (its origin sent as the referrer), or by no document at all.
    bool from_top_document = false;
    // The program's own load (load_by_program) of exactly this address.
    bool by_program = false;
    // A reload, or a step back or forward in the view's history.
    bool history = false;
    // The server redirected the navigation to this address; `redirect_of_top_frame` tells
    // whether it was the top frame's load (the view's address is the target by then) or a
    // frame's. Decided before the target is requested.
    bool redirect = false;
    bool redirect_of_top_frame = false;
};

enum class NavigationVerdict {
    load,           // go on (for a new window: refused, see load_here)
    refuse,         // nothing loads
    load_here,      // a new-window request shown in this view instead
    load_if_framed, // go on when a frame element of the page shows the address; else refused
                    // and `not_framed` is told
};

struct NavigationHooks {
    // Every navigation and new-window request of the view.
    std::function<NavigationVerdict(const NavigationRequest&)> decide;
    // A load_if_framed navigation was for the top frame: it was refused.
    std::function<void(const std::string& uri)> not_framed;
    // The top frame's document `uri` has arrived; false refuses it.
    std::function<bool(const std::string& uri)> top_frame;
    // A frame's document `uri` has arrived; false refuses it.
    std::function<bool(const std::string& uri)> frame;
};

// Installs the hooks on `view` for the view's lifetime. New windows are never made.
void install_navigation_hooks(WebKitWebView* view, NavigationHooks hooks);

// Loads `uri` in `view` as the program's own load: its navigation request says `by_program`.
// A page's navigation to the same address at the same time cannot be told from it.
void load_by_program(WebKitWebView* view, const std::string& uri);

} // namespace zolvane::platform
