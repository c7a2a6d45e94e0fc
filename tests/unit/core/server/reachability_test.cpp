// When the saved server cannot be shown: the waits between attempts and the one-at-a-time rule.
#include "core/server/reachability.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zolvane {
namespace {

TEST(RetryDelay, GrowsThenStaysAtAMinute) {
    const std::vector<int> expected = {2, 5, 10, 30, 60, 60, 60};
    for (unsigned made = 0; made < expected.size(); ++made)
        EXPECT_EQ(retry_delay(made).count(), expected[made]) << made << " attempts made";
    EXPECT_EQ(retry_delay(1000).count(), 60);
}

TEST(GatewayStatus, OnlyTheProxysThree) {
    for (long status : {502L, 503L, 504L})
        EXPECT_TRUE(is_gateway_status(status)) << status;
    for (long status : {200L, 301L, 404L, 500L, 501L, 505L, 0L})
        EXPECT_FALSE(is_gateway_status(status)) << status;
}

TEST(RetrySchedule, OneAttemptInFlightAtATime) {
    RetrySchedule schedule;
    EXPECT_EQ(schedule.next_delay().count(), 2);
    ASSERT_TRUE(schedule.begin());
    EXPECT_TRUE(schedule.in_flight());
    // A second start while the first is out changes nothing.
    EXPECT_FALSE(schedule.begin());
    EXPECT_EQ(schedule.attempts(), 0U);
    schedule.failed();
    EXPECT_FALSE(schedule.in_flight());
    EXPECT_EQ(schedule.next_delay().count(), 5);
    ASSERT_TRUE(schedule.begin());
    schedule.failed();
    EXPECT_EQ(schedule.next_delay().count(), 10);
    ASSERT_TRUE(schedule.begin());
    schedule.reset();
    EXPECT_FALSE(schedule.in_flight());
    EXPECT_EQ(schedule.attempts(), 0U);
    EXPECT_EQ(schedule.next_delay().count(), 2);
}

TEST(FailureKindName, NamesThePageKnows) {
    EXPECT_EQ(failure_kind_name(FailureKind::refused), "refused");
    EXPECT_EQ(failure_kind_name(FailureKind::unresolved), "unresolved");
    EXPECT_EQ(failure_kind_name(FailureKind::timed_out), "timed_out");
    EXPECT_EQ(failure_kind_name(FailureKind::tls), "tls");
    EXPECT_EQ(failure_kind_name(FailureKind::gateway), "gateway");
    EXPECT_EQ(failure_kind_name(FailureKind::password), "password");
    EXPECT_EQ(failure_kind_name(FailureKind::proxy_password), "proxy_password");
    EXPECT_EQ(failure_kind_name(FailureKind::other), "other");
}

TEST(Reachability, OnlyUnanswered401And407AskForAPassword) {
    EXPECT_EQ(password_failure(401), FailureKind::password);
    EXPECT_EQ(password_failure(407), FailureKind::proxy_password);
    for (long status : {200L, 403L, 404L, 502L, 0L})
        EXPECT_FALSE(password_failure(status)) << status;
}

} // namespace
} // namespace zolvane
