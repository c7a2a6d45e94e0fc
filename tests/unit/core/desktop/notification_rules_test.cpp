#include "core/desktop/notification_text.hpp"
#include "core/desktop/rate_gate.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(NotificationTextTest, TextIsCutBetweenCharactersAndMarked) {
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven char", 10, "eleven …"},
        {"ééééé", 10, "ééééé"},
        {"éééééé", 10, "ééé…"},
        {"aééééé", 10, "aééé…"},
        {"€€€€", 10, "€€…"},
        {"bad \xFF byte", 20, "bad \xEF\xBF\xBD byte"},
        {"\xFF\xFF\xFF\xFF", 10, "\xEF\xBF\xBD\xEF\xBF\xBD…"},
        {"", 10, ""},
    };
    for (const auto& [text, limit, expected] : cases) {
        const std::string cut = cut_notification_text(text, limit);
        EXPECT_EQ(cut, expected) << text << " / " << limit;
        EXPECT_LE(cut.size(), limit);
    }
}

TEST(NotificationTextTest, AHugeBodyIsReadOnlyAsFarAsItIsKept) {
    const std::string huge(20u << 20, 'x');
    const std::string cut = cut_notification_text(huge, max_notification_body_bytes);
    EXPECT_EQ(cut.size(), max_notification_body_bytes);
    EXPECT_TRUE(cut.ends_with("x…"));
}

TEST(NotificationTextTest, MarkupCharactersShowAsTyped) {
    const std::pair<std::string, std::string> cases[] = {
        {"a < b", "a &lt; b"},
        {"<a href=\"file:///etc\">x</a>", "&lt;a href=\"file:///etc\"&gt;x&lt;/a&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp;", "&amp;amp;"},
        {"plain 'quotes' \"stay\"", "plain 'quotes' \"stay\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(escape_notification_markup(text), expected) << text;
}

TEST(RateGateTest, ABurstThenOneEachInterval) {
    using namespace std::chrono_literals;
    RateGate gate(3, 250ms);
    const auto start = RateGate::Clock::time_point() + 100h;
    const struct {
        std::chrono::milliseconds at;
        bool passes;
    } steps[] = {
        {0ms, true},    {0ms, true},    {0ms, true},     {0ms, false},    {100ms, false},
        {250ms, true},  {260ms, false}, {500ms, true},   {600ms, false},  {2000ms, true},
        {2000ms, true}, {2000ms, true}, {2000ms, false}, {2010ms, false},
    };
    for (const auto& [at, passes] : steps)
        EXPECT_EQ(gate.take(start + at), passes) << at.count();
}

TEST(RateGateTest, FiveThousandAtOnceLetThroughOnlyTheBurst) {
    using namespace std::chrono_literals;
    RateGate gate(3, 250ms);
    const auto now = RateGate::Clock::time_point() + 1h;
    unsigned passed = 0;
    for (int i = 0; i < 5000; ++i)
        passed += gate.take(now + std::chrono::microseconds(i));
    EXPECT_EQ(passed, 3u);
}

TEST(DownloadAllowanceTest, AFewWithoutAClickThenNoneUntilTheUserActs) {
    DownloadAllowance allowance(3);
    unsigned passed = 0;
    for (int i = 0; i < 200; ++i)
        passed += allowance.take();
    EXPECT_EQ(passed, 3u);
    EXPECT_FALSE(allowance.take());
    allowance.user_acted();
    EXPECT_TRUE(allowance.take());
    allowance.user_acted();
    allowance.user_acted();
    passed = 0;
    for (int i = 0; i < 10; ++i)
        passed += allowance.take();
    EXPECT_EQ(passed, 3u) << "clicks do not add up";
}

} // namespace
} // namespace zolvane
