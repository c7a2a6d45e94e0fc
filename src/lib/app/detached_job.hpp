#pragma once
// Work that runs on a plain thread of its own, which nobody waits for.

#include <functional>

namespace zolvane {

// Starts `job` on a new detached thread. When no thread can be started, the job runs in the
// caller instead, so that no work is dropped.
void run_detached(std::function<void()> job);

} // namespace zolvane
