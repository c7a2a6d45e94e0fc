#include "core/desktop/opener_pace.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

using namespace std::chrono_literals;
using Clock = OpenerPace::Clock;

const Clock::time_point start{};
constexpr auto interval = 5s;

TEST(OpenerPace, OneUnclickedLaunchPerIntervalAndEveryClick) {
    struct Step {
        Clock::duration at;
        bool clicked;
        bool allowed;
    };
    const Step steps[] = {
        {0ms, false, true},     // the first passes
        {10ms, false, false},   // a loop's next ones do not
        {20ms, false, false},   //
        {30ms, true, true},     // a click always opens
        {40ms, true, true},     // and does not use up the unclicked one
        {4999ms, false, false}, // still within the interval of the first
        {5000ms, false, true},  // one interval after the first
        {5001ms, false, false}, //
        {9999ms, true, true},   //
        {10000ms, false, true}, // counted from the last one that passed
        {60000ms, false, true}, // a quiet spell allows the next at once
        {60000ms + 1ms, false, false},
    };
    OpenerPace pace(interval);
    for (const auto& step : steps)
        EXPECT_EQ(pace.allow(step.clicked, start + step.at), step.allowed)
            << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms"
            << (step.clicked ? " clicked" : "");
}

TEST(OpenerPace, AFloodOfAHundredASecondGetsOneLaunchEveryInterval) {
    OpenerPace pace(interval);
    int allowed = 0;
    for (int i = 0; i < 3000; ++i) // thirty seconds at a launch every 10 ms
        allowed += pace.allow(false, start + i * 10ms) ? 1 : 0;
    EXPECT_EQ(allowed, 6);
}

} // namespace
} // namespace zolvane
