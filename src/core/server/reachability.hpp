#pragma once
// When the saved server cannot be shown: what went wrong, and when to look again.

#include <chrono>
#include <optional>
#include <string_view>

namespace zolvane {

// Why the server's page could not be shown, in the words the unreachable page uses.
// `password` and `proxy_password`: the server (401) or the proxy (407) asks for a password that
// the user did not give.
enum class FailureKind {
    refused,
    unresolved,
    timed_out,
    tls,
    gateway,
    password,
    proxy_password,
    other
};

// "refused", "unresolved", "timed_out", "tls", "gateway", "password", "proxy_password",
// "other".
std::string_view failure_kind_name(FailureKind kind);

// 502, 503 and 504: a proxy in front of the server answers for a server that does not.
bool is_gateway_status(long status);

// 401 (the server) and 407 (a proxy) when no password was given or taken: `password` and
// `proxy_password`; none for any other status.
std::optional<FailureKind> password_failure(long status);

// The wait before the next attempt after `attempts_made` failed ones: 2, 5, 10 and 30 s, then
// every 60 s.
std::chrono::seconds retry_delay(unsigned attempts_made);

// The retries of one spell of unreachability: at most one attempt in flight at any time.
class RetrySchedule {
public:
    bool in_flight() const { return m_in_flight; }
    unsigned attempts() const { return m_attempts; }
    // The wait before the next attempt.
    std::chrono::seconds next_delay() const { return retry_delay(m_attempts); }

    // Starts an attempt; false (and nothing changes) while one is in flight.
    bool begin();
    // The attempt in flight failed: the next wait grows.
    void failed();
    // The server is back (or the user moved on): the next spell starts from the first wait.
    void reset();

private:
    bool m_in_flight = false;
    unsigned m_attempts = 0;
};

} // namespace zolvane
