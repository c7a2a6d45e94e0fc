/*
 * An atomic flag that take_start_hidden reads and clears in one step.
 */
#include "lib/app/launch_mode.hpp"

#include <atomic>

namespace zolvane {

namespace {

std::atomic<bool> g_start_hidden{false};

} // namespace

void set_start_hidden(bool hidden) {
    g_start_hidden = hidden;
}

bool take_start_hidden() {
    // exchange returns the old value and stores false, so true comes out once.
    return g_start_hidden.exchange(false);
}

} // namespace zolvane
