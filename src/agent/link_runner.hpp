#pragma once
// Runs `zolvane login <server> --json` and follows it to its end on a reading thread.

#include "core/result.hpp"

#include <functional>
#include <string>
#include <thread>

namespace zolvane {

struct LinkCallbacks {
    // Each "code" event whose approval address is an absolute URL. Runs on the reading
    // thread.
    std::function<void(const std::string& approval_address)> on_code;
    // Once, after the tool has ended: success, or the failure message. Runs on the reading
    // thread as its last act.
    std::function<void(const Result<void>& outcome)> on_end;
};

// Starts the tool with both outputs piped and returns the reading thread, which alone owns
// the child from then on; the caller detaches or joins it. Fails with
// "Could not start {tool}: {system error}" and then calls nothing.
Result<std::thread> start_link(const std::string& server, LinkCallbacks callbacks);

} // namespace zolvane
