/*
 * Connects one heap-held NavigationHooks to a web view's decide-policy, create and load-changed
 * signals. Navigations go through `decide`. New-window requests never yield a view: they are
 * dropped, or loaded into the same view when the verdict is load_here. Responses go through
 * `top_frame` or `frame`, depending on whether they are the main frame's main resource. Load
 * starts and redirects go through `top_frame` again and stop the load on refusal. The hooks live
 * as object data on the view and are deleted with it.
 */
#include "platform/navigation_hooks.hpp"

namespace zolvane::platform {

namespace {

NavigationRequest request_of(WebKitNavigationAction* action, bool new_window) {
    NavigationRequest request;
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    // A missing request or address becomes an empty uri, which the callers treat as refused.
    const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
    request.uri = uri ? uri : "";
    request.new_window = new_window;
    request.user_gesture = webkit_navigation_action_is_user_gesture(action);
    request.link_clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    return request;
}

// A new-window request never makes a window: it is shown here, or nothing happens.
void decide_new_window(WebKitWebView* view, NavigationHooks& hooks,
                       WebKitNavigationAction* action) {
    const NavigationRequest request = request_of(action, true);
    // With no decide hook or no address, the request is dropped. A verdict of load or refuse drops
    // it as well; only load_here loads anything.
    if (request.uri.empty() || !hooks.decide)
        return;
    if (hooks.decide(request) == NavigationVerdict::load_here)
        webkit_web_view_load_uri(view, request.uri.c_str());
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* hooks = static_cast<NavigationHooks*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Without a decide hook, every navigation gets the engine's default handling.
        if (!hooks->decide)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const NavigationRequest request = request_of(action, false);
        // An empty address or any verdict other than load (refuse or load_here) ignores the
        // navigation.
        if (!request.uri.empty() && hooks->decide(request) == NavigationVerdict::load)
            return FALSE; // the engine's default: use
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        decide_new_window(view, *hooks, action);
        // The request is ignored after the decision, so the engine never opens a window for it. A
        // load_here load has already been started on this view above.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
        // A response without an address is refused. A response with an address passes when there
        // is no hook for its kind of frame.
        bool pass = uri != nullptr;
        if (pass && top && hooks->top_frame)
            pass = hooks->top_frame(uri, false);
        else if (pass && !top && hooks->frame)
            pass = hooks->frame(uri);
        if (pass)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    decide_new_window(view, *static_cast<NavigationHooks*>(data), action);
    // Returning null tells WebKit that no new view was made.
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* hooks = static_cast<NavigationHooks*>(data);
    // Only the start and redirect events are checked. At these points the view's uri is the
    // address now being loaded, which on a redirect is the new target.
    if ((event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) || !hooks->top_frame)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && !hooks->top_frame(uri, true))
        webkit_web_view_stop_loading(view);
}

} // namespace

void install_navigation_hooks(WebKitWebView* view, NavigationHooks hooks) {
    auto* owned = new NavigationHooks(std::move(hooks));
    // Object data ties the hooks' lifetime to the view: GObject runs the delete when the view is
    // finalized. All three handlers share this one pointer.
    g_object_set_data_full(G_OBJECT(view), "shell-navigation-hooks", owned,
                           [](gpointer data) { delete static_cast<NavigationHooks*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned);
    g_signal_connect(view, "create", G_CALLBACK(on_create), owned);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), owned);
}

} // namespace zolvane::platform
