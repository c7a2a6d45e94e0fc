// The real program, started as a user starts it: single instance and start-up without a bus.
#include "harness.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/wait.h>

namespace zolvane::test {
namespace {

// The environment points home and every XDG directory into the test's temporary directory, and
// sets ZOLVANE_DESKTOP_CLI to a path that is never created.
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

// Unmapping the first window stands for a hidden window; the second start must exit 0 by itself
// and make the first window viewable again.
TEST_F(ProgramTest, ASecondStartHandsOverAndBringsTheFirstWindowBack) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    Child first({ZOLVANE_DESKTOP_BINARY}, {}, environment());
    ASSERT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    unmap_windows_named("Zolvane");
    ASSERT_TRUE(wait_until([] { return !viewable_window_named("Zolvane"); }));

    Child second({ZOLVANE_DESKTOP_BINARY, "ignored", "argument"}, {}, environment());
    // Twenty seconds bounds the wait, so a second start that hangs fails the test instead of
    // stalling it.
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
    // Unlike the other starts, this one names DBUS_SESSION_BUS_ADDRESS in the second argument, and
    // the private runtime directory holds no bus socket.
    Child program({ZOLVANE_DESKTOP_BINARY}, {"DBUS_SESSION_BUS_ADDRESS"}, env);
    EXPECT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    EXPECT_TRUE(program.alive());
    program.terminate();
}

} // namespace
} // namespace zolvane::test

namespace zolvane::test {
namespace {

// A session bus on which the desktop portal can be activated but never answers: asking it
// would stall start-up until the bus gives up (25 seconds).
TEST_F(ProgramTest, StartsOnABusWhosePortalNeverAnswers) {
    // Each service file's Exec runs "sleep 600", so activation starts a process that never takes
    // the portal's name.
    const auto services = m_temp.path() / "services";
    std::filesystem::create_directories(services);
    for (const char* name :
         {"org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk"}) {
        std::ofstream(services / (std::string(name) + ".service"))
            << "[D-BUS Service]\nName=" << name << "\nExec=/bin/sleep 600\n";
    }
    const auto socket = m_temp.path() / "bus";
    const auto config = m_temp.path() / "bus.conf";
    // The configuration starts a private session bus that listens on a socket in the temporary
    // directory, activates services from that directory and allows every send and every name.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket.string() << "</listen><servicedir>" << services.string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    Child bus({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config.string()});
    // The program starts only once the bus socket exists; otherwise it might find no bus at all.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(socket); }));

    auto env = environment();
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
    const auto started = std::chrono::steady_clock::now();
    Child program({ZOLVANE_DESKTOP_BINARY}, {}, env);
    EXPECT_TRUE(
        wait_until([] { return viewable_window_named("Zolvane"); }, std::chrono::seconds(20)));
    // The window may take up to 20 seconds to appear, but start-up must finish within 15, well
    // short of the bus's 25-second give-up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << "start-up waited on the portal";
    EXPECT_TRUE(program.alive());
    program.terminate();
}

} // namespace
} // namespace zolvane::test
