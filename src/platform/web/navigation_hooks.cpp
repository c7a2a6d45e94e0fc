/*
 * Turns each policy request the engine raises for a web view into a NavigationRequest, asks the
 * caller's hooks for a verdict, and carries it out. Navigation actions go through request_of and
 * `decide`. New-window actions and the "create" signal never make a window: the address is either
 * loaded in this same view or dropped. Responses go to `top_frame` or `frame`, depending on
 * whether they are the main frame's main resource. A load_if_framed verdict keeps the decision
 * open while a script asks the page whether one of its frame elements shows the address.
 * load_by_program leaves a one-use permit on the view, and the next navigation to that exact
 * address uses it up.
 */
#include "platform/web/navigation_hooks.hpp"

#include "platform/runtime/glib_handle.hpp"
#include "platform/web/script_text.hpp"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace zolvane::platform {

namespace {

// "scheme://host:port" of an absolute http(s) address, or nothing.
std::optional<std::string> web_origin(const char* uri) {
    if (!uri)
        return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return std::nullopt;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    std::optional<std::string> origin;
    if (scheme && host && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"))) {
        int port = g_uri_get_port(parsed);
        // A port of -1 means the address named none, so the scheme's usual port is used.
        if (port < 0)
            port = g_str_equal(scheme, "https") ? 443 : 80;
        GCharPtr lower(g_ascii_strdown(host, -1));
        origin = std::string(scheme) + "://" + lower.get() + ":" + std::to_string(port);
    }
    // Freed only after the string is built, because `scheme` and `host` point into `parsed`.
    g_uri_unref(parsed);
    return origin;
}

constexpr const char* program_load_key = "shell-program-load";

// Whether the program asked `view` to load `uri` and has not seen it since; the permit is used
// up either way once the address matches.
bool take_program_load(WebKitWebView* view, const std::string& uri) {
    auto* pending = static_cast<std::string*>(g_object_get_data(G_OBJECT(view), program_load_key));
    // A different address leaves the permit in place. A page's navigation elsewhere before the
    // program's own load arrives therefore does not use it up.
    if (!pending || *pending != uri)
        return false;
    // Clearing the key runs the destroy notify set in load_by_program, which frees the stored
    // string.
    g_object_set_data(G_OBJECT(view), program_load_key, nullptr);
    return true;
}

NavigationRequest request_of(WebKitWebView* view, WebKitNavigationAction* action, bool new_window) {
    NavigationRequest request;
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
    // With no request or address the string stays empty. Callers treat an empty address as
    // refused, or as nothing to load.
    request.uri = uri ? uri : "";
    request.new_window = new_window;
    request.user_gesture = webkit_navigation_action_is_user_gesture(action);
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    request.link_clicked = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.history =
        type == WEBKIT_NAVIGATION_TYPE_RELOAD || type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
    // New-window requests never count as the program's load. The short-circuit also keeps them
    // from using up the permit.
    request.by_program = !new_window && take_program_load(view, request.uri);
    request.redirect = webkit_navigation_action_is_redirect(action);
    if (request.redirect) {
        // The engine moves the view's address to the target of the top frame's redirect
        // before it asks; a frame's redirect leaves it on the top document.
        const char* shown = webkit_web_view_get_uri(view);
        // Example: the top frame is redirected from /a to /b. The view already shows /b, so the
        // two addresses match. A frame's redirect leaves the view on the top document's address,
        // so they differ.
        request.redirect_of_top_frame = shown && request.uri == shown;
    }
    SoupMessageHeaders* headers =
        uri_request ? webkit_uri_request_get_http_headers(uri_request) : nullptr;
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    // No Referer header, as for a typed or program load, counts as started by the top document.
    if (!referrer) {
        request.from_top_document = true;
    } else {
        const auto from = web_origin(referrer);
        const auto top = web_origin(webkit_web_view_get_uri(view));
        // Both origins must be http(s). A top page on any other scheme, or a referrer from another
        // host or port, gives false.
        request.from_top_document = from && top && *from == *top;
    }
    return request;
}

// A new-window request never makes a window: it is shown here, or nothing happens.
void decide_new_window(WebKitWebView* view, NavigationHooks& hooks,
                       WebKitNavigationAction* action) {
    const NavigationRequest request = request_of(view, action, true);
    if (request.uri.empty() || !hooks.decide)
        return;
    // Only load_here loads anything. The verdicts load, refuse and load_if_framed all drop a
    // new-window request. The load goes straight to the engine, not through load_by_program, so
    // the navigation it starts is not marked by_program.
    if (hooks.decide(request) == NavigationVerdict::load_here)
        webkit_web_view_load_uri(view, request.uri.c_str());
}

// Whether a frame element of the top document, or of a frame of its origin, shows `uri`
// (fragments aside). Run apart from the page's own scripts.
std::string framed_script(const std::string& uri) {
    // The JSON dump turns the address into a quoted, escaped script string literal. Reading
    // contentDocument of a frame from another origin throws or gives null, so the search only goes
    // into frames the top document can reach.
    return "(() => { const wanted = " + nlohmann::json(uri).dump() +
           ".split('#')[0];"
           " const shows = (doc) => { if (!doc) return false;"
           " for (const el of doc.querySelectorAll('iframe, frame, object, embed')) {"
           " const address = String(el.src || el.data || '').split('#')[0];"
           " if (address === wanted) return true;"
           " let inner = null; try { inner = el.contentDocument; } catch (e) {}"
           " if (inner && shows(inner)) return true; }"
           " return false; };"
           " return shows(document) ? 'framed' : 'top'; })()";
}

void decide_if_framed(WebKitWebView* view, NavigationHooks& hooks, WebKitPolicyDecision* decision,
                      const std::string& uri) {
    // The decision is held so it outlives this handler's return; it is used or ignored later, in
    // the script's callback. It is wrapped in a shared_ptr because std::function needs a callable
    // that can be copied.
    auto held = retain(decision);
    read_script_text(view, framed_script(uri),
                     [&hooks,
                      held = std::shared_ptr<WebKitPolicyDecision>(
                          held.release(), [](WebKitPolicyDecision* d) { g_object_unref(d); }),
                      uri](std::optional<std::string> answer) {
                         // A script that failed gives no answer. That counts as not framed, so the
                         // navigation is refused and `not_framed` is told.
                         if (answer && *answer == "framed") {
                             webkit_policy_decision_use(held.get());
                             return;
                         }
                         webkit_policy_decision_ignore(held.get());
                         if (hooks.not_framed)
                             hooks.not_framed(uri);
                     });
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* hooks = static_cast<NavigationHooks*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Without `decide`, every navigation is left to the engine's default.
        if (!hooks->decide)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const NavigationRequest request = request_of(view, action, false);
        // An empty address is refused without asking the hooks.
        const NavigationVerdict verdict =
            request.uri.empty() ? NavigationVerdict::refuse : hooks->decide(request);
        if (verdict == NavigationVerdict::load)
            return FALSE; // the engine's default: use
        if (verdict == NavigationVerdict::load_if_framed) {
            decide_if_framed(view, *hooks, decision, request.uri);
            // TRUE tells the engine the decision is taken care of; it stays pending until the
            // script answers.
            return TRUE;
        }
        // refuse, and load_here on an ordinary navigation, both end here as ignored.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        decide_new_window(view, *hooks, action);
        // Always ignored. If the verdict was load_here, decide_new_window has already started the
        // load in this view.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
        // A response with no address is refused. A missing hook lets the response through.
        bool pass = uri != nullptr;
        if (pass && top && hooks->top_frame)
            pass = hooks->top_frame(uri);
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
    // Returning null means the engine makes no new view.
    return nullptr;
}

} // namespace

void install_navigation_hooks(WebKitWebView* view, NavigationHooks hooks) {
    // The hooks live on the heap and are owned by the view's object data, which deletes them
    // through the destroy notify. The signal handlers get the raw pointer.
    auto* owned = new NavigationHooks(std::move(hooks));
    g_object_set_data_full(G_OBJECT(view), "shell-navigation-hooks", owned,
                           [](gpointer data) { delete static_cast<NavigationHooks*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned);
    g_signal_connect(view, "create", G_CALLBACK(on_create), owned);
}

void load_by_program(WebKitWebView* view, const std::string& uri) {
    // The permit is set before the load so that the navigation request the load raises finds it.
    // Setting it again frees the earlier permit's string.
    g_object_set_data_full(G_OBJECT(view), program_load_key, new std::string(uri),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    webkit_web_view_load_uri(view, uri.c_str());
}

} // namespace zolvane::platform
