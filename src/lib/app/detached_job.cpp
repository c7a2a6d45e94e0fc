/*
 * Tries to start a detached thread, otherwise runs the job in the caller.
 */
#include "lib/app/detached_job.hpp"

#include <system_error>
#include <thread>

namespace zolvane {

void run_detached(std::function<void()> job) {
    try {
        // std::thread throws std::system_error when no thread can be started.
        std::thread(job).detach();
        return;
    } catch (const std::system_error&) {
    }
    job();
}

} // namespace zolvane
