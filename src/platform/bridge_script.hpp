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

// The script text; it does nothing unless the page is on our own origin.
std::string bridge_script(const BridgeNames& names);

// A script that delivers one event to a page's listeners, after checking the page's origin.
// `payload_json` must be JSON text; it is embedded as a literal, never as code of its own.
std::string event_script(const BridgeNames& names, std::string_view event_name,
                         std::string_view payload_json);

// The hidden dispatch entry the event script calls.
inline constexpr const char* event_dispatch_name = "__shellDispatchEvent";

} // namespace zolvane::platform
