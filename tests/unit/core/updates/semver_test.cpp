#include "core/updates/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zolvane {
namespace {

TEST(SemVer, ParsesAllParts) {
    const auto version = parse_semver("1.20.300-rc.1.x-y+build.007");
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 20u);
    EXPECT_EQ(version->patch, 300u);
    EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(version->build, (std::vector<std::string>{"build", "007"}));
    EXPECT_EQ(version->text(), "1.20.300-rc.1.x-y+build.007");
}

TEST(SemVer, RefusesMalformedVersions) {
    for (const char* text :
         {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
          "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "a.b.c",
          "99999999999999999999.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_semver(text).has_value());
    }
}

TEST(SemVer, PrecedenceFollowsTheStandardsExampleChain) {
    const std::vector<const char*> ascending = {
        "0.7.0",      "0.7.1-alpha",  "0.7.1-alpha.1", "0.7.1-alpha.beta",
        "0.7.1-beta", "0.7.1-beta.2", "0.7.1-beta.11", "0.7.1-rc.1",
        "0.7.1",      "0.7.2",        "0.8.0",         "0.10.0",
        "1.0.0",      "10.0.0"};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            const auto order =
                compare_precedence(*parse_semver(ascending[i]), *parse_semver(ascending[j]));
            EXPECT_EQ(order, i <=> j);
        }
    }
}

TEST(SemVer, BuildMetadataDoesNotTakePartInPrecedence) {
    const auto plain = *parse_semver("0.8.0");
    const auto built = *parse_semver("0.8.0+20260101");
    EXPECT_EQ(compare_precedence(plain, built), std::strong_ordering::equal);
    EXPECT_NE(plain, built);
}

TEST(SemVer, LongNumericIdentifiersCompareAsNumbers) {
    EXPECT_EQ(compare_precedence(*parse_semver("1.0.0-100000000000000000000"),
                                 *parse_semver("1.0.0-99999999999999999999")),
              std::strong_ordering::greater);
}

} // namespace
} // namespace zolvane
