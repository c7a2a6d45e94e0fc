#pragma once
// How many of something may pass in a while: a burst at once, then one each interval, the
// rest refused (never queued, so nothing grows however many are asked for).

#include <chrono>

namespace zolvane {

class RateGate {
public:
    using Clock = std::chrono::steady_clock;

    RateGate(unsigned burst, Clock::duration interval);

    // Whether one more may pass at `now` (times never go back).
    bool take(Clock::time_point now);

private:
    unsigned m_burst;
    Clock::duration m_interval;
    Clock::time_point m_due{};
};

// Downloads that no click of the user's started: a few, then none until the user clicks.
class DownloadAllowance {
public:
    explicit DownloadAllowance(unsigned unclicked) : m_unclicked(unclicked), m_left(unclicked) {}

    // Whether one more download may start; each takes one of the allowance.
    bool take();
    // The user clicked (or pressed a key) in the page: the allowance is whole again.
    void user_acted() { m_left = m_unclicked; }

private:
    unsigned m_unclicked;
    unsigned m_left;
};

} // namespace zolvane
