// The single-instance facility on the test's private session bus.
#include "harness.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/window/activation_token.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>

namespace zolvane::test {
namespace {

using platform::SingleInstance;

// The bus name is the id with ".SingleInstance" appended, and the object path is that name with
// each dot turned into a slash and a leading slash added. For example, "org.zolvane.desktop"
// becomes "/org/zolvane/desktop/SingleInstance".
TEST(SingleInstanceNames, ObjectPathComesFromTheBusName) {
    EXPECT_EQ(platform::single_instance_names("org.zolvane.desktop").bus_name,
              "org.zolvane.desktop.SingleInstance");
    EXPECT_EQ(platform::single_instance_names("org.zolvane.desktop").object_path,
              "/org/zolvane/desktop/SingleInstance");
    // D-Bus object path elements allow only letters, digits and underscores, so the hyphen in
    // "my-app" becomes "my_app".
    EXPECT_EQ(platform::single_instance_object_path("com.example.my-app.SingleInstance"),
              "/com/example/my_app/SingleInstance");
    // An input that already starts with a slash gets no second one: "/already.rooted" becomes
    // "/already/rooted", not "//already/rooted".
    EXPECT_EQ(platform::single_instance_object_path("/already.rooted"), "/already/rooted");
}

TEST(SingleInstance, ASecondAcquireHandsItsCommandLineToTheFirst) {
    // Each bus test needs a session bus; the message says how to give it one.
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    // The process id makes the bus name unique, so concurrent runs of this binary do not find each
    // other's instance.
    const std::string id = "org.zolvane.test.instance" + std::to_string(getpid());
    std::vector<std::string> received;
    std::string received_cwd;
    bool called = false;
    SingleInstance::Outcome first_outcome{};
    // The first acquire takes the name; its callback records the argv and cwd that a later start
    // sends over.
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
        // A start that hands over never becomes the instance, so it passes no callback and gets
        // null back.
        auto none = SingleInstance::acquire(id, {"second", "--flag"}, nullptr, second_outcome);
        EXPECT_EQ(none, nullptr);
    });
    // The first instance's handler runs on this thread, so the join waits until the callback has
    // fired; joining first would leave the blocked call unserved.
    EXPECT_TRUE(wait_until([&] { return called; }));
    second.join();
    EXPECT_EQ(second_outcome, SingleInstance::Outcome::handed_over);
    // Only the second start's own arguments arrive; "first" is not among them.
    EXPECT_EQ(received, (std::vector<std::string>{"second", "--flag"}));
    // Both starts share this process's working directory, so the test only checks that one was
    // sent.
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
    // Actions go to this handler, not to the activation callback passed to acquire.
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
    // The token is removed only after the join, because the second start reads it from the shared
    // process environment while it runs.
    unsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(second_outcome, SingleInstance::Outcome::handed_over);
    EXPECT_EQ(action, "settings");
    // The token from XDG_ACTIVATION_TOKEN reaches the handler under the key "activation-token".
    EXPECT_EQ(data, (std::map<std::string, std::string>{{"activation-token", "token-1"}}));
    EXPECT_FALSE(activated) << "an action is not an activation";

    // The method sits beside the single-instance one, on our own interface.
    const auto names = platform::single_instance_names(id);
    EXPECT_EQ(names.action_interface_name, id + ".Actions");
    // Introspection runs over a separate session connection through the standard Introspectable
    // interface, with a 5000 ms timeout.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* xml = g_dbus_connection_call_sync(
        bus, names.bus_name.c_str(), names.object_path.c_str(),
        "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(xml, nullptr);
    const gchar* text = nullptr;
    // "&s" borrows the string inside the variant, so it is copied into a std::string before the
    // variant is unreffed.
    g_variant_get(xml, "(&s)", &text);
    const std::string introspected = text;
    g_variant_unref(xml);
    g_object_unref(bus);
    // The legacy interface and its method, and the id-based Actions interface with RunAction, must
    // all appear on the same object path.
    EXPECT_NE(introspected.find("org.SingleInstance.DBus"), std::string::npos);
    EXPECT_NE(introspected.find("ExecuteCallback"), std::string::npos);
    EXPECT_NE(introspected.find(id + ".Actions"), std::string::npos);
    EXPECT_NE(introspected.find("RunAction"), std::string::npos);
}

// A start from a launcher carries the desktop's token in its environment; the running instance
// holds it while it serves the call, so that the window it presents takes the focus.
TEST(SingleInstance, ASecondStartHandsOverItsActivationToken) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    struct Case {
        const char* variable;
        const char* value;
        std::optional<std::string> held;
    };
    // The cases are a Wayland token, an X11 startup id and no token at all; with no token, nothing
    // should be held.
    const Case cases[] = {
        {"XDG_ACTIVATION_TOKEN", "wayland-token-1", "wayland-token-1"},
        {"DESKTOP_STARTUP_ID", "launcher-1234_TIME5678", "launcher-1234_TIME5678"},
        {nullptr, nullptr, std::nullopt},
    };
    // Each case gets its own bus name, so it never meets the instance left from the previous
    // round.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "no token");
        const std::string id =
            "org.zolvane.test.token" + std::to_string(getpid()) + "_" + std::to_string(++round);
        // The sentinel tells "callback never ran" apart from "callback ran and found no token"
        // (nullopt).
        std::optional<std::string> held = "not called";
        std::vector<std::string> received;
        SingleInstance::Outcome outcome{};
        auto first = SingleInstance::acquire(
            id, {"first"},
            [&](std::vector<std::string> argv, std::string) {
                received = std::move(argv);
                // The token can only be taken inside the callback, while the call is being served.
                held = platform::take_activation_token();
            },
            outcome);
        ASSERT_NE(first, nullptr);
        // The variable is set after the first instance exists and before the second start reads
        // its environment.
        if (c.variable)
            setenv(c.variable, c.value, 1);
        std::thread second([&] { SingleInstance::acquire(id, {"second"}, nullptr, outcome); });
        EXPECT_TRUE(wait_until([&] { return !received.empty(); }));
        second.join();
        if (c.variable)
            unsetenv(c.variable);
        EXPECT_EQ(received, std::vector<std::string>{"second"});
        EXPECT_EQ(held, c.held);
        // Held only while the call is served.
        EXPECT_EQ(platform::take_activation_token(), std::nullopt);
    }
}

// An instance of an earlier version serves only the plain method: a start with a token still
// reaches it.
TEST(SingleInstance, ATokenStillReachesAnInstanceWithoutTheTokenMethod) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string id = "org.zolvane.test.older" + std::to_string(getpid());
    const auto names = platform::single_instance_names(id);
    GError* error = nullptr;
    auto bus = platform::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_TRUE(bus) << (error ? error->message : "");
    // The interface describes only the plain ExecuteCallback method, with argv as "as" and cwd as
    // "s", as an instance without the token method would export it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"XML(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/><arg name="cwd" type="s" direction="in"/>
    </method>
  </interface></node>)XML",
                                                       nullptr);
    std::vector<std::string> received;
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            // The user data is the received vector; each argv entry is appended to it, and the
            // call returns an empty reply.
            GVariantIter* iter = nullptr;
            const gchar* cwd = nullptr;
            g_variant_get(parameters, "(as&s)", &iter, &cwd);
            const gchar* arg = nullptr;
            // g_variant_iter_loop frees the previous string on each step, and emplace_back copies
            // it first.
            while (g_variant_iter_loop(iter, "&s", &arg))
                static_cast<std::vector<std::string>*>(data)->emplace_back(arg);
            g_variant_iter_free(iter);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    const guint registration =
        g_dbus_connection_register_object(bus.get(), names.object_path.c_str(), node->interfaces[0],
                                          &vtable, &received, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // No name callbacks are given, so the test polls the bus daemon's NameHasOwner until the name
    // is held.
    const guint owner =
        g_bus_own_name_on_connection(bus.get(), names.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     nullptr, nullptr, nullptr, nullptr);
    bool owned = false;
    EXPECT_TRUE(wait_until([&] {
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", names.bus_name.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        return owned;
    }));

    // Even with a token present, the second start must fall back to the plain method and still
    // hand over.
    setenv("XDG_ACTIVATION_TOKEN", "token-for-an-older-instance", 1);
    SingleInstance::Outcome outcome{};
    std::thread second([&] { SingleInstance::acquire(id, {"second"}, nullptr, outcome); });
    EXPECT_TRUE(wait_until([&] { return !received.empty(); }));
    second.join();
    unsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(outcome, SingleInstance::Outcome::handed_over);
    EXPECT_EQ(received, std::vector<std::string>{"second"});
    // The name and the object are released so that they do not outlive this test on the shared
    // bus.
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus.get(), registration);
}

TEST(SingleInstance, NoSessionBusMeansNoHandOverAndNoWait) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = saved ? saved : "";
    // With the address unset, GDBus falls back to a socket in XDG_RUNTIME_DIR, so an empty
    // temporary directory leaves it with no bus to find.
    TempDir runtime;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The outcome starts as "first" so the check shows that acquire overwrote it.
    SingleInstance::Outcome outcome = SingleInstance::Outcome::first;
    auto instance = SingleInstance::acquire("org.zolvane.test.nobus", {"x"}, nullptr, outcome);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::no_bus);
    if (!address.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

} // namespace
} // namespace zolvane::test
