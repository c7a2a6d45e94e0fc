/*
 * Runs one WebKit web context with a custom page scheme and the views made on it, and carries
 * calls between those pages and native code. The constructor registers the scheme as local, secure
 * and CORS-enabled, and serve_page answers its requests from the configured page source.
 * create_view gives each view its own user content manager with the bridge scripts, a
 * reply-capable message handler, per-view hooks and a weak reference that keeps m_views limited to
 * live views. A page call goes through on_bridge_message to serve_call, which finds the view,
 * checks the gate and the page's origin, then sends "window/" names to run_window_operation and
 * all others to the command handler. emit and emit_all run event scripts in the other direction.
 */
#include "platform/web/web_host.hpp"

#include "platform/window/window_ops.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace zolvane::platform {

namespace {

// A view's own copies of its navigation and permission callbacks. create_view ties each one to its
// view as object data, so the signal handlers that read it never outlive it.
struct ViewHooks {
    std::function<bool(const std::string&)> navigation_policy;
    std::function<PermissionAnswer(PermissionKind)> permission_hook;
};

// Only navigation and new-window decisions are filtered, and only when a policy is set; returning
// FALSE lets the engine apply its default. A missing URI or a false answer ignores the decision
// and returns TRUE to mark it handled.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    if (!hooks->navigation_policy)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && hooks->navigation_policy(uri))
        return FALSE; // the engine's default: use
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Video wins over audio, so a request for both camera and microphone is asked as camera, and any
// non-media request is asked as other. An undecided answer returns FALSE, so later handlers of the
// signal and the engine's default still run.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    if (!hooks->permission_hook)
        return FALSE;
    PermissionKind kind = PermissionKind::other;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (video)
            kind = PermissionKind::camera;
        else if (audio)
            kind = PermissionKind::microphone;
    }
    switch (hooks->permission_hook(kind)) {
    case PermissionAnswer::allow:
        webkit_permission_request_allow(request);
        return TRUE;
    case PermissionAnswer::deny:
        webkit_permission_request_deny(request);
        return TRUE;
    case PermissionAnswer::undecided:
        break;
    }
    return FALSE;
}

// Completes the evaluation started by emit: the result is released and any error is freed unread,
// so failures go unreported.
void on_script_finished(GObject* view, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    GErrorPtr error(raw);
    if (value)
        g_object_unref(value);
}

struct ParsedUri {
    std::string scheme;
    std::string host;
    std::string path;
};

// G_URI_FLAGS_ENCODED_PATH keeps percent escapes in the path, so callers unescape it once
// themselves. A null or unparsable URI gives nullopt, and absent parts become empty strings.
std::optional<ParsedUri> parse_uri(const char* uri) {
    if (!uri)
        return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!parsed)
        return std::nullopt;
    ParsedUri result;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const char* path = g_uri_get_path(parsed);
    result.scheme = scheme ? scheme : "";
    result.host = host ? host : "";
    result.path = path ? path : "";
    g_uri_unref(parsed);
    return result;
}

// Gives an empty string when GLib cannot unescape the text.
std::string unescape(const std::string& text) {
    GCharPtr plain(g_uri_unescape_string(text.c_str(), nullptr));
    return plain ? std::string(plain.get()) : std::string();
}

} // namespace

WebHost::WebHost(WebHostConfig config)
    : m_config(std::move(config)), m_names{m_config.scheme, m_config.host, m_config.global_name},
      m_origin(m_config.scheme + "://" + m_config.host) {
    if (m_config.data_directory || m_config.cache_directory) {
        const std::string data = m_config.data_directory ? m_config.data_directory->string() : "";
        const std::string cache =
            m_config.cache_directory ? m_config.cache_directory->string() : "";
        auto manager = adopt(webkit_website_data_manager_new(
            "base-data-directory", data.empty() ? nullptr : data.c_str(), "base-cache-directory",
            cache.empty() ? nullptr : cache.c_str(), nullptr));
        m_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        m_context = adopt(webkit_web_context_new());
    }
    // Our scheme is registered before any view exists, as secure and CORS-enabled, and as
    // local: a web page can neither link to our pages nor frame or load them.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_local(security, m_config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, m_config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_config.scheme.c_str());
    // this is passed with no destroy notify, so every scheme request reaching on_page_request
    // assumes the WebHost still exists.
    webkit_web_context_register_uri_scheme(m_context.get(), m_config.scheme.c_str(),
                                           &WebHost::on_page_request, this, nullptr);
}

// m_views holds only live views, because on_view_gone removes finalized ones. Dropping the bridge
// handler and the weak reference stops callbacks into this object. The policy and permission
// handlers read ViewHooks, not this, so they stay connected.
WebHost::~WebHost() {
    for (WebKitWebView* view : m_views) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        g_object_weak_unref(G_OBJECT(view), &WebHost::on_view_gone, this);
    }
}

// Adds a slash only when the path lacks one: "index.html" gives origin + "/index.html", and ""
// gives origin + "/".
std::string WebHost::page_url(std::string_view path) const {
    std::string url = m_origin;
    if (path.empty() || path.front() != '/')
        url += '/';
    url += path;
    return url;
}

// Compares only scheme and host; the path is ignored, and an unparsable URI counts as not ours.
bool WebHost::is_own_page(std::string_view uri) const {
    auto parsed = parse_uri(std::string(uri).c_str());
    return parsed && parsed->scheme == m_config.scheme && parsed->host == m_config.host;
}

void WebHost::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebHost*>(self)->serve_page(request);
}

gboolean WebHost::on_bridge_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<WebHost*>(self)->serve_call(manager, message, reply);
    return TRUE;
}

// Called while the view is being finalized; the pointer is only used as a set key and is never
// dereferenced.
void WebHost::on_view_gone(gpointer self, GObject* view) {
    static_cast<WebHost*>(self)->m_views.erase(reinterpret_cast<WebKitWebView*>(view));
}

// A request with another host, no page source, or a source returning nullopt fails with
// G_IO_ERROR_NOT_FOUND. An empty path or "/" is served as "/index.html", and the MIME type is
// taken from the unescaped path.
void WebHost::serve_page(WebKitURISchemeRequest* request) {
    auto uri = parse_uri(webkit_uri_scheme_request_get_uri(request));
    std::optional<std::string> body;
    std::string path;
    if (uri && uri->host == m_config.host && m_config.pages) {
        path = unescape(uri->path);
        if (path.empty() || path == "/")
            path = "/index.html";
        body = m_config.pages(path);
    }
    if (!body) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const auto mime = std::string(page_mime_type(path));
    // g_bytes_new copies the body, so the stream does not depend on the local string.
    GBytesPtr bytes(g_bytes_new(body->data(), body->size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The policy goes only on HTML responses, and nosniff keeps the engine from guessing another
    // type than the one sent.
    if (mime == "text/html" && !m_config.content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    m_config.content_security_policy.c_str());
    // The engine takes the type from these headers once any are set.
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void WebHost::serve_call(WebKitUserContentManager* manager, JSCValue* message,
                         WebKitScriptMessageReply* reply) {
    // Only our bridge's script world holds the handler, and that world's script runs only in
    // the top frame of our own pages. Every check must still pass, or nothing runs.
    JSCContext* context = jsc_value_get_context(message);
    // Each view has its own content manager, so the match identifies the calling view; a manager
    // of no tracked view is refused.
    WebKitWebView* view = nullptr;
    for (WebKitWebView* candidate : m_views)
        if (webkit_web_view_get_user_content_manager(candidate) == manager)
            view = candidate;
    // With no gate set, every call is refused, so set_call_gate must be called before any command
    // can run.
    if (!view || !m_gate || !m_gate(view) || !jsc_value_is_string(message))
        return refuse_message(reply, context);
    const char* view_uri = webkit_web_view_get_uri(view);
    if (!view_uri || !is_own_page(view_uri))
        return refuse_message(reply, context);
    // "<name>\n<args JSON>", the name percent-encoded.
    GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // An empty message may give no data; it is treated as empty text, has no newline and is
    // refused.
    const std::string_view text(data ? data : "", data ? size : 0);
    const auto newline = text.find('\n');
    // A newline at index 0 means an empty name and is refused; an empty args part after the
    // newline is allowed. Example: "window/minimize\n{}" gives name "window/minimize" and body
    // "{}".
    if (newline == std::string_view::npos || newline == 0)
        return refuse_message(reply, context);
    const std::string raw_name(text.substr(0, newline));
    std::string body(text.substr(newline + 1));

    // Shared so that a handler can keep the reply and answer it later, after serve_call has
    // returned.
    auto answer = std::make_shared<CommandReply>(reply, context);
    constexpr std::string_view window_prefix = "window/";
    // The prefix is matched on the name before it is percent-decoded.
    if (raw_name.starts_with(window_prefix)) {
        run_window_operation(std::string_view(raw_name).substr(window_prefix.size()), body, view,
                             answer);
        return;
    }
    const std::string name = unescape(raw_name);
    // A missing handler or a false return both reject with "command <name> not found".
    if (!m_handler || !m_handler(CommandCall{name, std::move(body), view}, answer))
        answer->reject("command " + name + " not found");
}

// Resolves with JSON text: "null" after an action and "true" or "false" for is_maximized, where an
// unknown state counts as false. The drag and resize operations use the button press recorded by
// track_button_presses in create_view, and they reject when no press is held.
void WebHost::run_window_operation(std::string_view operation, const std::string& args_json,
                                   WebKitWebView* view, const CommandReplyPtr& reply) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(toplevel))
        return reply->reject("the view is not in a window");
    GtkWindow* window = GTK_WINDOW(toplevel);
    if (operation == "minimize") {
        gtk_window_iconify(window);
    } else if (operation == "toggle_maximize") {
        toggle_maximize(window);
    } else if (operation == "close") {
        gtk_window_close(window);
    } else if (operation == "is_maximized") {
        return reply->resolve(window_is_maximized(window).value_or(false) ? "true" : "false");
    } else if (operation == "start_drag") {
        if (!begin_move_with_press(window, held_button_press(GTK_WIDGET(view))))
            return reply->reject("no held button press to move the window with");
    } else if (operation == "start_resize") {
        // With exceptions off, malformed JSON gives a discarded value that fails is_object, so it
        // ends in the edge rejection. Expected form: {"edge": "<edge name>"}.
        auto args = nlohmann::json::parse(args_json, nullptr, false);
        std::optional<GdkWindowEdge> edge;
        if (args.is_object() && args.contains("edge") && args["edge"].is_string())
            edge = parse_window_edge(args["edge"].get<std::string>());
        if (!edge)
            return reply->reject("invalid args `edge` for command `start_resize`: no such edge");
        if (!begin_resize_with_press(window, *edge, held_button_press(GTK_WIDGET(view))))
            return reply->reject("no held button press to resize the window with");
    } else {
        return reply->reject("command window/" + std::string(operation) + " not found");
    }
    reply->resolve("null");
}

WebKitWebView* WebHost::create_view(const ViewOptions& options) {
    // Each view gets its own content manager: two views sharing one have mixed up content.
    auto manager = adopt(webkit_user_content_manager_new());
    const std::string allowed = m_origin + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    const std::string bridge = bridge_script(m_names);
    auto bridge_user_script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager.get(), bridge_user_script);
    // The content manager holds its own reference to the script, so this drops only ours.
    webkit_user_script_unref(bridge_user_script);
    const std::string world = bridge_world_script(m_names);
    auto world_user_script = webkit_user_script_new_for_world(
        world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world_name, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager.get(), world_user_script);
    webkit_user_script_unref(world_user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), bridge_handler_name, bridge_world_name);
    const std::string signal =
        std::string("script-message-with-reply-received::") + bridge_handler_name;
    // The detailed signal name limits the connection to messages sent to bridge_handler_name.
    g_signal_connect(manager.get(), signal.c_str(), G_CALLBACK(&WebHost::on_bridge_message), this);
    for (const auto& source : options.start_scripts) {
        auto script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        webkit_user_script_unref(script);
    }

    auto settings = adopt(webkit_settings_new());
    if (options.user_agent)
        webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
    if (options.enable_media_stream)
        webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    // Turns off GPU compositing, WebGL, Web Audio, media and the page cache for small pages of our
    // own.
    if (options.lightweight) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_webgl(settings.get(), FALSE);
        webkit_settings_set_enable_webaudio(settings.get(), FALSE);
        webkit_settings_set_enable_media(settings.get(), FALSE);
        webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                              "user-content-manager", manager.get(), "settings",
                                              settings.get(), nullptr));
    if (options.background)
        webkit_web_view_set_background_color(view, &*options.background);
    // Removes the view's drop target, so drops on it do nothing.
    if (!options.accept_drops)
        gtk_drag_dest_unset(GTK_WIDGET(view));

    // The destroy notify frees the hooks when the view is finalized, after which its handlers can
    // no longer fire.
    auto* hooks = new ViewHooks{options.navigation_policy, options.permission_hook};
    g_object_set_data_full(G_OBJECT(view), "shell-view-hooks", hooks,
                           [](gpointer data) { delete static_cast<ViewHooks*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), hooks);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), hooks);
    track_button_presses(GTK_WIDGET(view));

    m_views.insert(view);
    // Pairs with on_view_gone and with the destructor's weak_unref for views that are still alive.
    g_object_weak_ref(G_OBJECT(view), &WebHost::on_view_gone, this);
    for (const auto& hook : m_view_created_hooks)
        hook(view);
    return view;
}

// A null view is ignored. Evaluation is asynchronous with no cancellable, and on_script_finished
// discards the result.
void WebHost::emit(WebKitWebView* view, std::string_view name, std::string_view payload_json) {
    if (!view)
        return;
    const std::string script = event_script(m_names, name, payload_json);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_script_finished, nullptr);
}

// Covers only views still alive, since finalized ones have left m_views.
void WebHost::emit_all(std::string_view name, std::string_view payload_json) {
    for (WebKitWebView* view : m_views)
        emit(view, name, payload_json);
}

} // namespace zolvane::platform
