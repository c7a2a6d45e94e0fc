#pragma once
// Asking an origin whether it is a Zolvane server: GET "/.well-known/zolvane.json" and judge
// the answer. Blocks for up to the deadline; call it on a worker, never on the main thread.

#include "core/result.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zolvane {

// One deadline for the whole exchange, redirects included.
inline constexpr std::chrono::milliseconds probe_deadline{10000};

struct ProbeOptions {
    std::chrono::milliseconds deadline = probe_deadline;
    std::optional<std::string> ca_file; // tests only: trust this CA instead of the system's
};

// The server's display name, or the text telling the user why `origin` was refused.
Result<std::string> probe_server(const std::string& origin, const ProbeOptions& options = {});

} // namespace zolvane
