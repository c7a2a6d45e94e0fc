#pragma once
// The Badging API for a view's top document (navigator.setAppBadge / clearAppBadge, made by
// us where the engine has none, wrapped where it has one) and its way to us: the page's call
// becomes a DOM event of the top document, which a script of a world of its own (only in the
// top frame) passes to a message handler that only that world holds. A frame of another
// origin can reach neither. The receiver still checks whose page the view shows.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zolvane::platform {

// The origin of the document that said it (as that document's own location has it, which
// its page cannot change) and what it said: a whole number as decimal text, "flag" (a badge
// without a number) or "clear".
using BadgeReceiver =
    std::function<void(WebKitWebView* view, const std::string& origin, const std::string& said)>;

// Installs the scripts and the handler in `view`'s content manager, for every page it loads
// from now on. Main thread, before the view loads.
void attach_badge_channel(WebKitWebView* view, BadgeReceiver receiver);

} // namespace zolvane::platform
