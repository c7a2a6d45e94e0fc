/*
 * Checks that os_error_text gives the C library's description of an errno value followed by the
 * number, or the unknown-error text for a number the library does not describe.
 */
#include "core/text/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace zolvane {
namespace {

TEST(OsErrorText, DescriptionAndNumber) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
    EXPECT_EQ(os_error_text(EROFS), "Read-only file system (os error 30)");
    EXPECT_EQ(os_error_text(100000), "Unknown error 100000 (os error 100000)");
}

} // namespace
} // namespace zolvane
