#include "core/desktop/rate_gate.hpp"

#include <algorithm>

namespace zolvane {

RateGate::RateGate(unsigned burst, Clock::duration interval)
    : m_burst(std::max(burst, 1u)), m_interval(interval) {}

bool RateGate::take(Clock::time_point now) {
    // The cell-rate form of a token bucket: `m_due` is when the bucket would be empty again if
    // nothing more passed; a burst may run it at most (burst - 1) intervals ahead of now.
    const Clock::time_point due = std::max(m_due, now);
    if (due - now > m_interval * (m_burst - 1))
        return false;
    m_due = due + m_interval;
    return true;
}

bool DownloadAllowance::take() {
    if (m_left == 0)
        return false;
    --m_left;
    return true;
}

} // namespace zolvane
