#pragma once
// One signal sent to a whole process group can reach the program more than once: directly and
// again through whatever passes signals on (the AppImage runtime), or from the kernel and from
// the shell when a terminal closes, or once per process of a session that a logout ends. The
// same signal again within a moment of the last one is that same request, not a second one.

#include <chrono>
#include <optional>

namespace zolvane {

class RepeatedSignals {
public:
    using Clock = std::chrono::steady_clock;
    // How close together two arrivals of one signal must be to count as one.
    static constexpr std::chrono::milliseconds same_request{1000};

    // True when `signal_number` arriving at `now` is a new request; a repeat within
    // `same_request` of the signal's last arrival is not, and keeps the run of repeats going.
    bool is_new_request(int signal_number, Clock::time_point now);

private:
    int m_last_signal = 0;
    std::optional<Clock::time_point> m_last_arrival;
};

} // namespace zolvane
