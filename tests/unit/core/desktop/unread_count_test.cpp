#include "core/desktop/unread_count.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zolvane {
namespace {

TEST(UnreadCountTest, TitlesThatStartWithACount) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"(3) Zolvane", 3},
        {"(0) Inbox", 0},
        {"(12) ", 12},
        {"(007) Chat", 7},
        {"(99999999999999999999) Chat", unread_count_limit},
        {"(3)Zolvane", std::nullopt},
        {"(3 ) Zolvane", std::nullopt},
        {"( 3) Zolvane", std::nullopt},
        {"(+3) Zolvane", std::nullopt},
        {"(-3) Zolvane", std::nullopt},
        {"() Zolvane", std::nullopt},
        {"(3a) Zolvane", std::nullopt},
        {" (3) Zolvane", std::nullopt},
        {"Zolvane (3) ", std::nullopt},
        {"(3)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [title, count] : cases)
        EXPECT_EQ(unread_count_from_title(title), count) << title;
}

TEST(UnreadCountTest, BadgeTextOnTheTrayIcon) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {-1, ""}, {0, ""}, {1, "1"}, {5, "5"}, {9, "9"}, {10, "9+"}, {12345, "9+"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(unread_badge_text(count), text) << count;
}

TEST(UnreadCountTest, CountsFromTheBadgingApi) {
    const std::pair<double, std::optional<std::int64_t>> cases[] = {
        {0, 0},
        {4, 4},
        {1e7, unread_count_limit},
        {9007199254740992.0, unread_count_limit},
        {9007199254740994.0, std::nullopt},
        {-1, std::nullopt},
        {2.5, std::nullopt},
        {NAN, std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& [value, count] : cases)
        EXPECT_EQ(unread_count_from_badge(value), count) << value;
}

} // namespace
} // namespace zolvane
