/*
 * Checks that a theme address is accepted only as the scheme followed directly by a known
 * lower-case theme name. No query, fragment, slash or other text may follow, and the scheme itself
 * matches in any case.
 */
#include "core/theme/theme_address.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(ThemeAddress, OnlyTheSchemeAndANameWithNothingElse) {
    struct Case {
        const char* address;
        std::optional<Theme> theme;
    } const cases[] = {
        {"zolvane-theme:moria", Theme::moria},   {"zolvane-theme:shire", Theme::shire},
        {"ZOLVANE-THEME:shire", Theme::shire},   {"zolvane-theme:moria?x", std::nullopt},
        {"zolvane-theme:moria#x", std::nullopt}, {"zolvane-theme:shire?", std::nullopt},
        {"zolvane-theme:shire#", std::nullopt},  {"zolvane-theme:moria?x#y", std::nullopt},
        {"zolvane-theme:Shire", std::nullopt},   {"zolvane-theme:/shire", std::nullopt},
        {"zolvane-theme://shire", std::nullopt}, {"zolvane-theme:shire/", std::nullopt},
        {"zolvane-theme:gondor", std::nullopt},  {"zolvane-theme:", std::nullopt},
        {"other:shire", std::nullopt},
    };
    // Each address must still parse as a URL, so a refusal here comes from theme_from_address and
    // not from the parser; even an empty query or fragment marker makes it refuse.
    for (const auto& test : cases) {
        auto url = Url::parse(test.address);
        ASSERT_TRUE(url) << test.address;
        EXPECT_EQ(theme_from_address(*url), test.theme) << test.address;
    }
}

} // namespace
} // namespace zolvane
