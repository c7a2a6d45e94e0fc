/*
 * Each arrival is compared with the last arrival of any signal, so another signal in between makes
 * the next one new again.
 */
#include "core/desktop/repeated_signals.hpp"

namespace zolvane {

bool RepeatedSignals::is_new_request(int signal_number, Clock::time_point now) {
    const bool repeat =
        m_last_arrival && signal_number == m_last_signal && now - *m_last_arrival <= same_request;
    m_last_signal = signal_number;
    m_last_arrival = now;
    return !repeat;
}

} // namespace zolvane
