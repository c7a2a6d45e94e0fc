#include "core/desktop/repeated_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace zolvane {
namespace {

using namespace std::chrono_literals;

struct Arrival {
    std::chrono::milliseconds at;
    int signal_number;
    bool new_request;
};

TEST(RepeatedSignalsTest, TheSameSignalAgainWithinAMomentIsTheSameRequest) {
    const struct {
        const char* what;
        std::vector<Arrival> arrivals;
    } cases[] = {
        {"one signal", {{0ms, SIGTERM, true}}},
        {"a group signal passed on by the runtime", {{0ms, SIGTERM, true}, {2ms, SIGTERM, false}}},
        {"a closing terminal: kernel, shell and runtime",
         {{0ms, SIGHUP, true}, {1ms, SIGHUP, false}, {3ms, SIGHUP, false}}},
        {"another signal is a second request", {{0ms, SIGTERM, true}, {1ms, SIGHUP, true}}},
        {"the same signal later is a second request",
         {{0ms, SIGINT, true}, {1001ms, SIGINT, true}}},
        {"a run of repeats stays one request",
         {{0ms, SIGTERM, true},
          {600ms, SIGTERM, false},
          {1200ms, SIGTERM, false},
          {1800ms, SIGTERM, false},
          {2801ms, SIGTERM, true}}},
        {"after another signal, the first one counts again",
         {{0ms, SIGTERM, true}, {10ms, SIGINT, true}, {20ms, SIGTERM, true}}},
    };
    const auto start = RepeatedSignals::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RepeatedSignals signals;
        for (const auto& arrival : c.arrivals)
            EXPECT_EQ(signals.is_new_request(arrival.signal_number, start + arrival.at),
                      arrival.new_request)
                << "at " << arrival.at.count() << " ms";
    }
}

} // namespace
} // namespace zolvane
