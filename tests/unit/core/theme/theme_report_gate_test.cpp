#include "core/theme/theme_report_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zolvane {
namespace {

using namespace std::chrono_literals;
using Clock = ThemeReportGate::Clock;

const Clock::time_point start{};
constexpr auto interval = 250ms;

TEST(ThemeReportGate, FirstChangePassesAtOnceAndRepeatsOfTheCurrentThemeDoNothing) {
    ThemeReportGate gate(interval);
    EXPECT_EQ(gate.report(Theme::moria, Theme::moria, start), std::nullopt);
    EXPECT_EQ(gate.report(Theme::shire, Theme::moria, start), Theme::shire);
    EXPECT_EQ(gate.report(Theme::shire, Theme::shire, start + 1ms), std::nullopt);
    EXPECT_EQ(gate.due(), std::nullopt);
    EXPECT_EQ(gate.report(Theme::moria, Theme::shire, start + interval), Theme::moria);
}

TEST(ThemeReportGate, ChangesWithinTheIntervalWaitAndTheLastWins) {
    ThemeReportGate gate(interval);
    ASSERT_EQ(gate.report(Theme::shire, Theme::moria, start), Theme::shire);
    EXPECT_EQ(gate.report(Theme::moria, Theme::shire, start + 2ms), std::nullopt);
    EXPECT_EQ(gate.due(), start + interval);
    EXPECT_EQ(gate.report(Theme::shire, Theme::shire, start + 4ms), std::nullopt);
    EXPECT_EQ(gate.report(Theme::moria, Theme::shire, start + 6ms), std::nullopt);
    EXPECT_EQ(gate.due(), start + interval); // a new report does not push the waiting one back
    EXPECT_EQ(gate.take(start + interval), Theme::moria);
    EXPECT_EQ(gate.due(), std::nullopt);
    // The taken one counts as applied: the next change waits again.
    EXPECT_EQ(gate.report(Theme::shire, Theme::moria, start + interval + 1ms), std::nullopt);
    EXPECT_EQ(gate.due(), start + 2 * interval);
}

// A page flipping every 2 ms for 10 s: at most one change per interval gets through, and the
// page's last word is what is applied in the end.
TEST(ThemeReportGate, AFlippingPageIsPacedAndEndsOnItsLastTheme) {
    ThemeReportGate gate(interval);
    Theme current = Theme::moria;
    int applied = 0;
    Theme said = current;
    auto now = start;
    for (int i = 0; i < 5000; ++i, now += 2ms) {
        if (const auto due = gate.due(); due && *due <= now)
            if (const auto theme = gate.take(now); theme && *theme != current) {
                current = *theme;
                ++applied;
            }
        said = i % 2 == 0 ? Theme::shire : Theme::moria;
        if (const auto theme = gate.report(said, current, now)) {
            current = *theme;
            ++applied;
        }
    }
    ASSERT_TRUE(gate.due().has_value());
    EXPECT_LE(*gate.due() - now, interval);
    if (const auto theme = gate.take(*gate.due()))
        current = *theme;
    EXPECT_EQ(current, said);
    EXPECT_LE(applied, 10000ms / interval + 1);
    EXPECT_GE(applied, 10000ms / interval / 2);
}

} // namespace
} // namespace zolvane
