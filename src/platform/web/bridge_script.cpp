/*
 * Builds the JavaScript text of the page bridge by filling placeholders in three templates with
 * JSON-quoted strings. bridge_script gives the page half: window.<global> with invoke, listen and
 * window operations. It sends each call as a call event "<id> <name>\n<body>" and settles the
 * pending promise whose id heads a reply event "<id> <json>". It also defines the hidden dispatch
 * function and the drag-region mouse handlers. bridge_world_script gives the world half, which
 * posts the text after the id to the handler and turns the handler's answer or error into a reply
 * event. event_script gives one-off code that calls the dispatch function after the same origin
 * check.
 */
#include "platform/web/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace zolvane::platform {

namespace {

// @SCHEME@ ("zolvane:"), @HOST@, @GLOBAL@ and @DISPATCH@ are JSON strings.
constexpr const char* bridge_template = R"JS((() => {
  "use strict";
  if (window.top !== window || location.protocol !== @SCHEME@ || location.host !== @HOST@) return;
  if (Object.prototype.hasOwnProperty.call(window, @GLOBAL@)) return;

  // Calls go to the bridge's own script world as DOM events carrying text; only that world
  // holds the message handler, and it lives only in our own pages.
  const pending = new Map();
  let last = 0;
  document.addEventListener(@REPLY_EVENT@, (event) => {
    event.stopImmediatePropagation();
    const text = String(event.detail);
    const space = text.indexOf(" ");
    const id = Number(text.slice(0, space));
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    const answer = JSON.parse(text.slice(space + 1));
    if (answer.ok) entry.resolve(answer.value); else entry.reject(answer.error);
  }, true);

  const call = (name, args) => new Promise((resolve, reject) => {
    const id = ++last;
    pending.set(id, { resolve, reject });
    const body = JSON.stringify(args === undefined ? {} : args);
    document.dispatchEvent(new CustomEvent(@CALL_EVENT@, { detail: id + " " + name + "\n" + body }));
  });

  const listeners = new Map();
  const dispatch = (name, payload) => {
    for (const callback of listeners.get(name) || []) {
      try { callback(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, @DISPATCH@, { value: dispatch });

  const api = Object.freeze({
    invoke: (name, args) => call(encodeURIComponent(String(name)), args),
    listen: (name, callback) => {
      const list = listeners.get(name) || [];
      list.push(callback);
      listeners.set(name, list);
      return () => {
        const index = list.indexOf(callback);
        if (index >= 0) list.splice(index, 1);
      };
    },
    window: Object.freeze({
      minimize: () => call("window/minimize"),
      toggleMaximize: () => call("window/toggle_maximize"),
      close: () => call("window/close"),
      isMaximized: () => call("window/is_maximized"),
      startDrag: () => call("window/start_drag"),
      startResize: (edge) => call("window/start_resize", { edge: String(edge) }),
    }),
  });
  Object.defineProperty(window, @GLOBAL@, { value: api });

  const isDragRegion = (target) =>
    target instanceof Element && target.hasAttribute("data-drag-region");
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || !isDragRegion(event.target)) return;
    event.preventDefault();
    call("window/start_drag").catch(() => {});
  }, true);
  window.addEventListener("dblclick", (event) => {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    call("window/toggle_maximize").catch(() => {});
  }, true);
})();
)JS";

// Runs in the bridge's script world: passes each call to the native handler and its answer
// back, as text ("<id> <name>\n<args JSON>" in, "<id> <answer JSON>" out).
constexpr const char* world_template = R"JS((() => {
  "use strict";
  if (window.top !== window || location.protocol !== @SCHEME@ || location.host !== @HOST@) return;
  const handler = window.webkit.messageHandlers[@HANDLER@];
  document.addEventListener(@CALL_EVENT@, (event) => {
    event.stopImmediatePropagation();
    const text = String(event.detail);
    const space = text.indexOf(" ");
    const id = text.slice(0, space);
    const answer = (json) =>
      document.dispatchEvent(new CustomEvent(@REPLY_EVENT@, { detail: id + " " + json }));
    handler.postMessage(text.slice(space + 1)).then(
      (json) => answer(String(json)),
      (error) => answer(JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })));
  }, true);
})();
)JS";

// Runs in the page's world once per event; when the dispatch function is missing (bridge not yet
// installed, or another origin) the event is silently dropped.
constexpr const char* event_template = R"JS((() => {
  if (window.top !== window || location.protocol !== @SCHEME@ || location.host !== @HOST@) return;
  const dispatch = window[@DISPATCH@];
  if (typeof dispatch === "function") dispatch(@EVENT@, @PAYLOAD@);
})();)JS";

// Turns text into a quoted literal with quotes, backslashes and control characters escaped, so a
// name can never close the literal early: app.invalid becomes "app.invalid". nlohmann's dump
// throws on invalid UTF-8.
std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

// The search resumes after the inserted value, so a value that contains the key is not expanded
// again. Replacing "@A@" with "x@A@" in "@A@@A@" gives "x@A@x@A@" and stops.
void replace_all(std::string& text, std::string_view key, std::string_view value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

} // namespace

// The colon is added because location.protocol includes it: scheme "zolvane" is compared as
// "zolvane:".
std::string bridge_script(const BridgeNames& names) {
    std::string script = bridge_template;
    replace_all(script, "@SCHEME@", json_string(names.scheme + ":"));
    replace_all(script, "@HOST@", json_string(names.host));
    replace_all(script, "@GLOBAL@", json_string(names.global_name));
    // The dispatch name and the two event names are shared constants, so this half, the world half
    // and event_script all agree on them.
    replace_all(script, "@DISPATCH@", json_string(event_dispatch_name));
    replace_all(script, "@CALL_EVENT@", json_string(bridge_call_event));
    replace_all(script, "@REPLY_EVENT@", json_string(bridge_reply_event));
    return script;
}

// Same origin check and event names as bridge_script. The handler it reads exists only in the
// world where it is registered, so this text must run there.
std::string bridge_world_script(const BridgeNames& names) {
    std::string script = world_template;
    replace_all(script, "@SCHEME@", json_string(names.scheme + ":"));
    replace_all(script, "@HOST@", json_string(names.host));
    replace_all(script, "@HANDLER@", json_string(bridge_handler_name));
    replace_all(script, "@CALL_EVENT@", json_string(bridge_call_event));
    replace_all(script, "@REPLY_EVENT@", json_string(bridge_reply_event));
    return script;
}

// The result checks the origin itself, so it may be run in any page of the view.
std::string event_script(const BridgeNames& names, std::string_view event_name,
                         std::string_view payload_json) {
    std::string script = event_template;
    // The payload goes last so that no text inside it is ever taken for a placeholder.
    replace_all(script, "@SCHEME@", json_string(names.scheme + ":"));
    replace_all(script, "@HOST@", json_string(names.host));
    replace_all(script, "@DISPATCH@", json_string(event_dispatch_name));
    // The event name is quoted like the other placeholders; only the payload goes in unquoted.
    replace_all(script, "@EVENT@", json_string(event_name));
    // Inserted raw, so the JSON text becomes a literal argument: payload {"n":1} yields
    // dispatch("x", {"n":1}). It must therefore be valid JSON, or the script fails to parse.
    replace_all(script, "@PAYLOAD@", payload_json);
    return script;
}

} // namespace zolvane::platform
