#pragma once
// Paces what a page makes the default browser or mail program open without the user: a page
// that sends itself elsewhere in a loop would otherwise start one program after another. A
// launch the user's click started always goes ahead; the others at most one per interval.

#include <chrono>
#include <optional>

namespace zolvane {

class OpenerPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit OpenerPace(Clock::duration interval) : m_interval(interval) {}

    // Whether a launch at `now` may go ahead; an unclicked one that may counts from `now`.
    bool allow(bool clicked, Clock::time_point now);

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last_unclicked;
};

} // namespace zolvane
