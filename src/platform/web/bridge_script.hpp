#pragma once
// The script injected into our own pages: the page-side half of the command and event bridge,
// the window operations and the window-drag regions.

#include <string>
#include <string_view>

namespace zolvane::platform {

struct BridgeNames {
    std::string scheme;      // our page scheme, e.g. "zolvane"
    std::string host;        // our page host, e.g. "app.invalid"
    std::string global_name; // the page global, e.g. "zolvane" for window.zolvane
};

// The page's half of the bridge, in the page's own script world: `window.<global>`. It does
// nothing unless the page is on our own origin.
std::string bridge_script(const BridgeNames& names);

// The bridge's other half, in the script world `bridge_world_name`, the only world that holds
// the command message handler; it carries calls between the page and that handler.
std::string bridge_world_script(const BridgeNames& names);

inline constexpr const char* bridge_world_name = "zolvane-bridge";
inline constexpr const char* bridge_handler_name = "bridge";
// The DOM events that carry calls and answers between the two halves.
inline constexpr const char* bridge_call_event = "zolvane-bridge-call";
inline constexpr const char* bridge_reply_event = "zolvane-bridge-reply";

// A script that delivers one event to a page's listeners, after checking the page's origin.
// `payload_json` must be JSON text; it is embedded as a literal, never as code of its own.
std::string event_script(const BridgeNames& names, std::string_view event_name,
                         std::string_view payload_json);

// The hidden dispatch entry the event script calls.
inline constexpr const char* event_dispatch_name = "__shellDispatchEvent";

} // namespace zolvane::platform
