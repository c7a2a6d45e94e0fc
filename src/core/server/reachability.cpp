/*
 * Names failure kinds, classifies HTTP statuses and paces retries. RetrySchedule keeps an
 * in-flight flag and a count of failed attempts. Each successful begin is meant to be ended by
 * failed or reset, and next_delay reads the wait for the current count from retry_delay.
 */
#include "core/server/reachability.hpp"

#include <array>

namespace zolvane {

std::string_view failure_kind_name(FailureKind kind) {
    switch (kind) {
    case FailureKind::refused:
        return "refused";
    case FailureKind::unresolved:
        return "unresolved";
    case FailureKind::timed_out:
        return "timed_out";
    case FailureKind::tls:
        return "tls";
    case FailureKind::gateway:
        return "gateway";
    case FailureKind::password:
        return "password";
    case FailureKind::proxy_password:
        return "proxy_password";
    // `other` breaks out of the switch, so a value outside the enumeration also falls through to
    // "other".
    case FailureKind::other:
        break;
    }
    return "other";
}

bool is_gateway_status(long status) {
    return status == 502 || status == 503 || status == 504;
}

std::optional<FailureKind> password_failure(long status) {
    if (status == 401)
        return FailureKind::password;
    if (status == 407)
        return FailureKind::proxy_password;
    return std::nullopt;
}

std::chrono::seconds retry_delay(unsigned attempts_made) {
    static constexpr std::array<int, 4> first_waits{2, 5, 10, 30};
    // Counts 0 to 3 index the table, so after 2 failed attempts the wait is 10 s. From 4 failed
    // attempts on it stays at 60 s.
    if (attempts_made < first_waits.size())
        return std::chrono::seconds(first_waits[attempts_made]);
    return std::chrono::seconds(60);
}

bool RetrySchedule::begin() {
    if (m_in_flight)
        return false;
    m_in_flight = true;
    return true;
}

// The count grows here rather than in begin, so an attempt ended by reset leaves no trace in the
// next wait.
void RetrySchedule::failed() {
    m_in_flight = false;
    ++m_attempts;
}

void RetrySchedule::reset() {
    m_in_flight = false;
    m_attempts = 0;
}

} // namespace zolvane
