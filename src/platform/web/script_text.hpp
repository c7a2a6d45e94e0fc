#pragma once
// Reads a value from a view's top document by script, asynchronously.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace zolvane::platform {

// Runs `script` in the view's top frame (in a world of its own, apart from the page's scripts)
// and calls `done` on the main thread with its value as text, or nothing when it failed.
void read_script_text(WebKitWebView* view, const std::string& script,
                      std::function<void(std::optional<std::string>)> done);

} // namespace zolvane::platform
