/*
 * Gives a web view's top document the Badging API and carries each call to a native receiver.
 * attach_badge_channel installs two document-start scripts. page_script runs in the page's world:
 * it replaces or supplies navigator.setAppBadge and clearAppBadge, and turns each call into a
 * "zolvane-app-badge" DOM event whose detail is text. world_script runs in world_name: it passes
 * on only "flag", "clear" or one to sixteen digits, posting "origin\nsaid" to the "badge" handler
 * registered in that world alone. on_message splits that text and hands it, with the view, to the
 * receiver held in a ChannelData owned by the signal connection.
 */
#include "platform/web/badge_channel.hpp"

#include <memory>

namespace zolvane::platform {

namespace {

// Passed both to the world script's injection and to the handler's registration; the two must name
// the same world or the script finds no handler.
constexpr const char* world_name = "zolvane-badge";
// Must match the property the world script reads (window.webkit.messageHandlers.badge); it also
// forms the signal detail in attach_badge_channel.
constexpr const char* handler_name = "badge";

// In the page's world, top frame only. The event carries text, which crosses worlds as it is.
constexpr const char* page_script = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const tell = (said) =>
    document.dispatchEvent(new CustomEvent("zolvane-app-badge", { detail: said }));
  const engine = {
    set: typeof navigator.setAppBadge === "function" ? navigator.setAppBadge : null,
    clear: typeof navigator.clearAppBadge === "function" ? navigator.clearAppBadge : null,
  };
  // As the standard's [EnforceRange] unsigned long long: a number, whole, 0 to 2^53.
  const count = (contents) => {
    const n = Number(contents);
    if (!Number.isFinite(n) || n < 0 || n > Number.MAX_SAFE_INTEGER)
      throw new TypeError("setAppBadge: the count must be a number from 0 up");
    return Math.trunc(n);
  };
  const setAppBadge = function setAppBadge(contents) {
    try {
      tell(contents === undefined ? "flag" : String(count(contents)));
    } catch (error) {
      return Promise.reject(error);
    }
    return engine.set ? engine.set.apply(navigator, arguments).catch(() => undefined)
                      : Promise.resolve();
  };
  const clearAppBadge = function clearAppBadge() {
    tell("clear");
    return engine.clear ? engine.clear.apply(navigator, arguments).catch(() => undefined)
                        : Promise.resolve();
  };
  for (const [name, value] of [["setAppBadge", setAppBadge], ["clearAppBadge", clearAppBadge]])
    Object.defineProperty(Navigator.prototype, name,
                          { value, writable: true, configurable: true, enumerable: true });
})();)JS";

// In the world of its own, top frame only: the only holder of the handler.
constexpr const char* world_script = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.badge;
  document.addEventListener("zolvane-app-badge", (event) => {
    const said = String(event.detail);
    if (said === "flag" || said === "clear" || /^[0-9]{1,16}$/.test(said))
      handler.postMessage(location.origin + "\n" + said);
  }, true);
})();)JS";

// Allocated per view in attach_badge_channel and deleted by the signal's destroy notify when the
// handler is disconnected or the manager goes.
struct ChannelData {
    BadgeReceiver receiver;
    WebKitWebView* view = nullptr; // the manager lives as long as its view holds it
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* channel = static_cast<ChannelData*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value) || !channel->receiver)
        return;
    // The copy is freed at once after being taken into std::string; a null result becomes empty
    // text, which has no newline and so is dropped below.
    gchar* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    g_free(text);
    const auto line_end = message.find('\n');
    if (line_end == std::string::npos)
        return;
    channel->receiver(channel->view, message.substr(0, line_end), message.substr(line_end + 1));
}

// A null `world` means the page's own world. Both kinds run at document start in the top frame, so
// the wrappers exist before any page script can call the API.
void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // add_script gives the manager its own reference, so dropping ours leaves the script
    // installed.
    webkit_user_script_unref(script);
}

} // namespace

void attach_badge_channel(WebKitWebView* view, BadgeReceiver receiver) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (!manager)
        return;
    add_script(manager, page_script, nullptr);
    add_script(manager, world_script, world_name);
    // The "::badge" detail limits this connection to messages sent to this handler name.
    const std::string signal = std::string("script-message-received::") + handler_name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message), new ChannelData{std::move(receiver), view},
        [](gpointer data, GClosure*) { delete static_cast<ChannelData*>(data); }, GConnectFlags{});
    // Registered in world_name only, so page scripts never see
    // window.webkit.messageHandlers.badge; only world_script can post.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, handler_name,
                                                                         world_name);
}

} // namespace zolvane::platform
