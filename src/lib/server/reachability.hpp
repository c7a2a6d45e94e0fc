#pragma once
// When the content view cannot show the saved server: our own unreachable-server page, which
// names the host and what went wrong, and retries by itself (2, 5, 10, 30 s, then every 60 s,
// and at once when the network is back), never more than one attempt at a time.

#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <webkit2/webkit2.h>

namespace zolvane {

inline constexpr const char* unreachable_page = "unreachable.html";

// Watches the content view's loads; call once, when the view is made (main thread).
void watch_reachability(App& app, WebKitWebView* content);

// Tries again at once when no attempt is in flight (the network is back, the user asked, a
// certificate was trusted). Main thread.
void retry_server_now(App& app);

// How many attempts have started since the program started (for tests and diagnostics).
unsigned reachability_attempts_started();

// `server_reachability`: the state the unreachable page shows.
void server_reachability_command(App& app, const CommandArgs& args,
                                 const platform::CommandReplyPtr& reply);
// `retry_server`: "Try again".
void retry_server_command(App& app, const CommandArgs& args,
                          const platform::CommandReplyPtr& reply);

} // namespace zolvane
