/*
 * Tests Do Not Disturb. choose_quiet turns a chosen span and the current time into a DoNotDisturb
 * with an optional end. active tells whether it holds at a given time. The state functions save it
 * as JSON and read it back. Local time comes from TZ, so the fixture sets UTC for each test and
 * restores the old value afterwards.
 */
#include "core/desktop/do_not_disturb.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zolvane {
namespace {

// Local time is read from TZ; these cases use a fixed zone.
class DoNotDisturbTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // tzset makes the C time functions pick up the new TZ; without it the earlier zone could
        // stay in use.
        tzset();
    }
    // Restores the previous TZ, or removes it if there was none, so the change does not leak into
    // later tests.
    void TearDown() override {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was unset before the test.
    std::optional<std::string> m_old;
};

// 2026-12-13 10:30:00 UTC
constexpr std::time_t now = 1797157800;

TEST_F(DoNotDisturbTest, ChoicesAndTheirEnds) {
    EXPECT_EQ(choose_quiet(QuietSpan::off, now), DoNotDisturb{});
    EXPECT_EQ(choose_quiet(QuietSpan::until_switched_off, now),
              (DoNotDisturb{true, std::nullopt, QuietSpan::until_switched_off}));
    // one_hour ends 3600 seconds after now.
    EXPECT_EQ(choose_quiet(QuietSpan::one_hour, now),
              (DoNotDisturb{true, now + 3600, QuietSpan::one_hour}));
    // 2026-12-14 08:00:00 UTC
    EXPECT_EQ(choose_quiet(QuietSpan::until_tomorrow, now),
              (DoNotDisturb{true, 1797235200, QuietSpan::until_tomorrow}));
    // Just before midnight it is still the next day's morning.
    EXPECT_EQ(tomorrow_morning(1797206399), 1797235200);
}

TEST_F(DoNotDisturbTest, ActiveUntilItsEnd) {
    const DoNotDisturb hour = choose_quiet(QuietSpan::one_hour, now);
    EXPECT_TRUE(hour.active(now));
    EXPECT_TRUE(hour.active(now + 3599));
    // The end is exclusive: at now + 3600 the hour is over.
    EXPECT_FALSE(hour.active(now + 3600));
    // With no end, the quiet stays on at any later time.
    EXPECT_TRUE((DoNotDisturb{true, std::nullopt}).active(now + 1'000'000));
    EXPECT_FALSE(DoNotDisturb{}.active(now));
}

TEST_F(DoNotDisturbTest, StateRoundTripAndUnreadableValues) {
    for (const DoNotDisturb& value :
         {DoNotDisturb{}, DoNotDisturb{true, std::nullopt, QuietSpan::until_switched_off},
          DoNotDisturb{true, now + 60, QuietSpan::one_hour},
          DoNotDisturb{true, now + 60, QuietSpan::until_tomorrow}}) {
        EXPECT_EQ(do_not_disturb_from_state(do_not_disturb_to_state(value)), value);
    }
    // Off is saved as JSON null.
    EXPECT_TRUE(do_not_disturb_to_state(DoNotDisturb{}).is_null());
    // Written by hand: the span follows from the end when it is missing or does not fit it.
    EXPECT_EQ(do_not_disturb_from_state(nlohmann::json::parse(R"({"on":true})")),
              (DoNotDisturb{true, std::nullopt, QuietSpan::until_switched_off}));
    EXPECT_EQ(
        do_not_disturb_from_state(nlohmann::json::parse(R"({"on":true,"until":9,"span":"on"})")),
        (DoNotDisturb{true, 9, QuietSpan::one_hour}));
    // Any shape that is not an object with a boolean on and, if present, an integer until reads as
    // off. So does on:false, even when an end is given.
    for (const char* text : {"null", "[]", "true", R"({"on":"yes"})", R"({"on":false,"until":5})",
                             R"({"on":true,"until":"soon"})", R"({"on":true,"until":1.5})"}) {
        EXPECT_EQ(do_not_disturb_from_state(nlohmann::json::parse(text)), DoNotDisturb{}) << text;
    }
    EXPECT_EQ(quiet_span_from_name("hour"), QuietSpan::one_hour);
    EXPECT_EQ(quiet_span_from_name("tomorrow"), QuietSpan::until_tomorrow);
    EXPECT_EQ(quiet_span_from_name("on"), QuietSpan::until_switched_off);
    EXPECT_EQ(quiet_span_from_name("off"), QuietSpan::off);
    // Names are case-sensitive.
    EXPECT_EQ(quiet_span_from_name("Hour"), std::nullopt);
}

} // namespace
} // namespace zolvane
