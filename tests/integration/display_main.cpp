// Display tests run on a real X server (Xvfb) with a private session bus.
#include "platform/desktop/environment_fixes.hpp"
#include "platform/window/shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery, also without a display) needs no toolkit.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    zolvane::platform::apply_environment_fixes();
    if (!zolvane::platform::Shell::init_toolkit()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
