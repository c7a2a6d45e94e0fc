// The real program, started as a user starts it: single instance and start-up without a bus.
#include "harness.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace zolvane::test {
namespace {

class ProgramTest : public ::testing::Test {
protected:
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"HOME", (m_temp.path() / "home").string()},
                {"XDG_CONFIG_HOME", (m_temp.path() / "config").string()},
                {"XDG_DATA_HOME", (m_temp.path() / "data").string()},
                {"XDG_STATE_HOME", (m_temp.path() / "state").string()},
                {"XDG_CACHE_HOME", (m_temp.path() / "cache").string()},
                {"ZOLVANE_DESKTOP_CLI", (m_temp.path() / "no-tool").string()}};
    }
    TempDir m_temp;
};

TEST_F(ProgramTest, ASecondStartHandsOverAndBringsTheFirstWindowBack) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    Child first({ZOLVANE_DESKTOP_BINARY}, {}, environment());
    ASSERT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    unmap_windows_named("Zolvane");
    ASSERT_TRUE(wait_until([] { return !viewable_window_named("Zolvane"); }));

    Child second({ZOLVANE_DESKTOP_BINARY, "--ignored", "argument"}, {}, environment());
    auto status = second.wait_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the second start must end by itself";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }))
        << "the first instance shows its window again";
    EXPECT_TRUE(first.alive());
    first.terminate();
}

TEST_F(ProgramTest, StartsWithoutASessionBus) {
    std::filesystem::create_directories(m_temp.path() / "runtime");
    auto env = environment();
    env.emplace_back("XDG_RUNTIME_DIR", (m_temp.path() / "runtime").string());
    Child program({ZOLVANE_DESKTOP_BINARY}, {"DBUS_SESSION_BUS_ADDRESS"}, env);
    EXPECT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    EXPECT_TRUE(program.alive());
    program.terminate();
}

} // namespace
} // namespace zolvane::test
