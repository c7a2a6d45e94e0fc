#include "core/result.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

Result<int> half(int value) {
    if (value % 2 != 0)
        return fail("odd");
    return value / 2;
}

TEST(Result, CarriesValueOrText) {
    EXPECT_EQ(half(4).value(), 2);
    ASSERT_FALSE(half(3).has_value());
    EXPECT_EQ(half(3).error(), "odd");
}

} // namespace
} // namespace zolvane
