// The start-up environment rules of the window shell.
#include "harness.hpp"
#include "platform/desktop/environment_fixes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zolvane::test {
namespace {

// Checks the start-up environment rules in two ways. A table drives the pure DMA-BUF renderer
// decision through each combination of set, nvidia and x11. Then apply_environment_fixes runs
// against the real process environment: GTK_USE_PORTAL is expected to become 0 when absent, and
// both variables are expected to stay as the user set them.
TEST(EnvironmentFixes, DmabufRendererIsDisabledOnlyForNvidiaOnX11WhenUnset) {
    const struct {
        bool set;
        bool nvidia;
        bool x11;
        bool disable;
    } cases[] = {
        {false, true, true, true},   {true, true, true, false},   {false, false, true, false},
        {false, true, false, false}, {true, false, false, false}, {false, false, false, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(platform::should_disable_dmabuf(test.set, test.nvidia, test.x11), test.disable)
            << test.set << test.nvidia << test.x11;
}

TEST(EnvironmentFixes, PortalsAreTurnedOffUnlessTheUserChose) {
    // Starting with no value is what lets apply_environment_fixes choose 0; values set with setenv
    // persist for the rest of the test process.
    unsetenv("GTK_USE_PORTAL");
    platform::apply_environment_fixes();
    EXPECT_STREQ(std::getenv("GTK_USE_PORTAL"), "0");
    setenv("GTK_USE_PORTAL", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
    platform::apply_environment_fixes();
    EXPECT_STREQ(std::getenv("GTK_USE_PORTAL"), "1");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
}

} // namespace
} // namespace zolvane::test
