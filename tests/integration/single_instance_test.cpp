// The single-instance facility on the test's private session bus.
#include "harness.hpp"
#include "platform/desktop/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>

namespace zolvane::test {
namespace {

using platform::SingleInstance;

TEST(SingleInstanceNames, ObjectPathComesFromTheBusName) {
    EXPECT_EQ(platform::single_instance_names("org.zolvane.desktop").bus_name,
              "org.zolvane.desktop.SingleInstance");
    EXPECT_EQ(platform::single_instance_names("org.zolvane.desktop").object_path,
              "/org/zolvane/desktop/SingleInstance");
    EXPECT_EQ(platform::single_instance_object_path("com.example.my-app.SingleInstance"),
              "/com/example/my_app/SingleInstance");
    EXPECT_EQ(platform::single_instance_object_path("/already.rooted"), "/already/rooted");
}

TEST(SingleInstance, ASecondAcquireHandsItsCommandLineToTheFirst) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string id = "org.zolvane.test.instance" + std::to_string(getpid());
    std::vector<std::string> received;
    std::string received_cwd;
    bool called = false;
    SingleInstance::Outcome first_outcome{};
    auto first = SingleInstance::acquire(
        id, {"first"},
        [&](std::vector<std::string> argv, std::string cwd) {
            received = std::move(argv);
            received_cwd = std::move(cwd);
            called = true;
        },
        first_outcome);
    ASSERT_EQ(first_outcome, SingleInstance::Outcome::first);
    ASSERT_NE(first, nullptr);

    // The second start blocks in its call, so it runs on a thread while we serve the first.
    SingleInstance::Outcome second_outcome{};
    std::thread second([&] {
        auto none = SingleInstance::acquire(id, {"second", "--flag"}, nullptr, second_outcome);
        EXPECT_EQ(none, nullptr);
    });
    EXPECT_TRUE(wait_until([&] { return called; }));
    second.join();
    EXPECT_EQ(second_outcome, SingleInstance::Outcome::handed_over);
    EXPECT_EQ(received, (std::vector<std::string>{"second", "--flag"}));
    EXPECT_FALSE(received_cwd.empty());
}

TEST(SingleInstance, ASecondStartWithAnActionHandsItOverThroughOurOwnMethod) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string id = "org.zolvane.test.actions" + std::to_string(getpid());
    bool activated = false;
    std::string action;
    std::map<std::string, std::string> data;
    SingleInstance::Outcome first_outcome{};
    auto first = SingleInstance::acquire(
        id, {"first"}, [&](std::vector<std::string>, std::string) { activated = true; },
        first_outcome);
    ASSERT_EQ(first_outcome, SingleInstance::Outcome::first);
    ASSERT_NE(first, nullptr);
    first->set_on_action([&](std::string name, std::map<std::string, std::string> platform_data) {
        action = std::move(name);
        data = std::move(platform_data);
    });

    // What the desktop gives a start from the launcher travels with the action.
    setenv("XDG_ACTIVATION_TOKEN", "token-1", 1);
    SingleInstance::Outcome second_outcome{};
    std::thread second([&] {
        auto none =
            SingleInstance::acquire(id, {"second", "--action=settings"}, nullptr, second_outcome,
                                    SingleInstance::default_timeout, "settings");
        EXPECT_EQ(none, nullptr);
    });
    EXPECT_TRUE(wait_until([&] { return !action.empty(); }));
    second.join();
    unsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(second_outcome, SingleInstance::Outcome::handed_over);
    EXPECT_EQ(action, "settings");
    EXPECT_EQ(data, (std::map<std::string, std::string>{{"activation-token", "token-1"}}));
    EXPECT_FALSE(activated) << "an action is not an activation";

    // The method sits beside the single-instance one, on our own interface.
    const auto names = platform::single_instance_names(id);
    EXPECT_EQ(names.action_interface_name, id + ".Actions");
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* xml = g_dbus_connection_call_sync(
        bus, names.bus_name.c_str(), names.object_path.c_str(),
        "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(xml, nullptr);
    const gchar* text = nullptr;
    g_variant_get(xml, "(&s)", &text);
    const std::string introspected = text;
    g_variant_unref(xml);
    g_object_unref(bus);
    EXPECT_NE(introspected.find("org.SingleInstance.DBus"), std::string::npos);
    EXPECT_NE(introspected.find("ExecuteCallback"), std::string::npos);
    EXPECT_NE(introspected.find(id + ".Actions"), std::string::npos);
    EXPECT_NE(introspected.find("RunAction"), std::string::npos);
}

TEST(SingleInstance, NoSessionBusMeansNoHandOverAndNoWait) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = saved ? saved : "";
    TempDir runtime;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    SingleInstance::Outcome outcome = SingleInstance::Outcome::first;
    auto instance = SingleInstance::acquire("org.zolvane.test.nobus", {"x"}, nullptr, outcome);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::no_bus);
    if (!address.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

} // namespace
} // namespace zolvane::test
