// Servers behind HTTP authentication (401) and proxies that ask for a password (407), in the
// running window against loopback servers and a loopback proxy: our dialog over the window for
// the view and for our own requests, a wrong password asked for again, Cancel leading to the
// unreachable page, and "Remember" keeping the password in the secret service (a real
// gnome-keyring-daemon on the test's private session bus, unlocked for the test).
#include "../unit/platform/loopback_proxy.hpp"
#include "app_fixture.hpp"
#include "lib/server/server_passwords.hpp"
#include "lib/server/server_probe.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/secret_store.hpp"
#include "platform/window/credentials_dialog.hpp"
#include "platform/window/shell_window.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <future>

namespace zolvane::test {
namespace {

using ::testing::HasSubstr;
using zolvane::testing::LoopbackProxy;
using zolvane::testing::LoopbackServer;
using namespace std::chrono_literals;

const char* const unreachable_url = "zolvane://app.invalid/unreachable.html";

nlohmann::json routes() {
    return {
        {"/", {{"body", "<!doctype html><title>chat</title><p id=chat>chat</p>"}}},
        {"/.well-known/zolvane.json", {{"body", R"({"service":"zolvane","name":"Team chat"})"}}},
    };
}

GtkWidget* find_named(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    struct Search {
        const char* name;
        GtkWidget** found;
    } search{name, &found};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer data) {
            auto* s = static_cast<Search*>(data);
            if (!*s->found)
                *s->found = find_named(child, s->name);
        },
        &search);
    return found;
}

// Our password dialog while it is on screen, or null.
GtkWidget* shown_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (gtk_widget_get_visible(widget) &&
            g_strcmp0(gtk_widget_get_name(widget), platform::credentials_dialog_name) == 0)
            found = widget;
    }
    g_list_free(toplevels);
    return found;
}

// The texts of every label in the dialog, one after the other.
std::string dialog_text(GtkWidget* widget) {
    std::string text;
    if (GTK_IS_LABEL(widget))
        text += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer data) {
                *static_cast<std::string*>(data) += dialog_text(child);
            },
            &text);
    }
    return text;
}

class ServerPasswords : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_files = std::make_unique<zolvane::testing::TempDir>();
        start_secret_service();
    }
    void TearDown() override { forget_given_passwords(); }

    std::filesystem::path files() const { return m_files->path(); }

    // The bus starts a keyring daemon of its own when anything asks for the secret service
    // before a test's own is there (an earlier test's page, say); it would keep the name.
    static void end_activated_secret_service() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            guint32 pid = 0;
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGTERM);
            EXPECT_TRUE(wait_until([&] { return !name_has_owner(bus); }));
        }
        g_object_unref(bus);
    }

    static bool name_has_owner(GDBusConnection* bus) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        return has == TRUE;
    }

    // An unlocked login keyring of the test's own, on the test's session bus.
    void start_secret_service() {
        const auto runtime = files() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        zolvane::testing::write_file(files() / "keyring-password", "test");
        end_activated_secret_service();
        m_keyring = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock "
                                     "--components=secrets < \"$0\"",
                                     (files() / "keyring-password").string()},
            std::vector<std::string>{},
            std::vector<std::pair<std::string, std::string>>{
                {"XDG_RUNTIME_DIR", runtime.string()}});
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        const bool owned = wait_until([&] {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        });
        g_object_unref(bus);
        ASSERT_TRUE(owned) << "gnome-keyring-daemon did not take the secret service's name";
    }

    // Fills the dialog on screen and answers it.
    void answer_dialog(const std::string& user, const std::string& password, bool remember,
                       bool ok = true) {
        GtkWidget* dialog = shown_dialog();
        ASSERT_NE(dialog, nullptr);
        gtk_entry_set_text(GTK_ENTRY(find_named(dialog, platform::credentials_user_name)),
                           user.c_str());
        gtk_entry_set_text(GTK_ENTRY(find_named(dialog, platform::credentials_password_name)),
                           password.c_str());
        gtk_toggle_button_set_active(
            GTK_TOGGLE_BUTTON(find_named(dialog, platform::credentials_remember_name)), remember);
        gtk_dialog_response(GTK_DIALOG(dialog), ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(wait_until([&] { return shown_dialog() != dialog; }));
    }

    bool wait_for_dialog() {
        return wait_until([] { return shown_dialog() != nullptr; }, 30s);
    }

    bool wait_for_page(const std::string& uri) {
        return wait_until(
            [&] {
                const char* current = webkit_web_view_get_uri(content());
                return current && uri == current && !webkit_web_view_is_loading(content());
            },
            60s);
    }

    bool page_shows(const std::string& condition) {
        return wait_until(
            [&] {
                const auto result = run_script(content(), "return Boolean(" + condition + ");");
                return result.ok && result.json == "{\"ok\":true,\"value\":true}";
            },
            30s);
    }

    // Starts `set_server` from the first-run page without waiting for its answer, which comes
    // only once the dialog is answered; `window.setServerAnswer` holds it then.
    void start_set_server(const std::string& origin) {
        const auto started = run_script(
            content(),
            "window.zolvane.invoke('set_server', {address: " + nlohmann::json(origin).dump() +
                "}).then((name) => { window.setServerAnswer = 'ok: ' + name; }, "
                "(error) => { window.setServerAnswer = 'error: ' + error; });"
                "return true;");
        ASSERT_TRUE(started.ok) << started.error;
    }

    // Runs `work` on a worker while the main loop turns (our requests block a worker).
    template <class Work>
    auto on_worker(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        wait_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s);
        return result.get();
    }

    std::unique_ptr<zolvane::testing::TempDir> m_files;
    std::unique_ptr<Child> m_keyring;
};

TEST_F(ServerPasswords, OurRequestAsksAgainWhenWrongRemembersAndTheViewFollows) {
    const LoopbackServer server(routes(), files(), {}, {"--basic-auth", "ann", "pw-7f3a9", "Team"});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    start();
    start_set_server(origin);

    ASSERT_TRUE(wait_for_dialog());
    GtkWidget* dialog = shown_dialog();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), main_window()->gtk());
    EXPECT_THAT(dialog_text(dialog), HasSubstr("127.0.0.1:" + std::to_string(server.port()) +
                                               " asks for a user name and password for “Team”."));
    EXPECT_EQ(find_named(dialog, platform::credentials_wrong_name), nullptr);
    answer_dialog("ann", "wrong", false);

    ASSERT_TRUE(wait_for_dialog());
    GtkWidget* wrong = find_named(shown_dialog(), platform::credentials_wrong_name);
    ASSERT_NE(wrong, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(wrong)),
                 "The user name or password was wrong. Try again.");
    // The user name given before is filled in; the password never is.
    EXPECT_STREQ(
        gtk_entry_get_text(GTK_ENTRY(find_named(shown_dialog(), platform::credentials_user_name))),
        "ann");
    EXPECT_STREQ(gtk_entry_get_text(
                     GTK_ENTRY(find_named(shown_dialog(), platform::credentials_password_name))),
                 "");
    answer_dialog("ann", "pw-7f3a9", true);

    // The probe passed and the server is shown: the view gets the password given for our
    // request, without a second question.
    ASSERT_TRUE(wait_for_page(origin + "/"));
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(shown_dialog(), nullptr);

    const platform::SecretKey key{"server", "127.0.0.1", server.port(), "Team"};
    std::optional<platform::Credentials> kept;
    EXPECT_TRUE(wait_until([&] {
        kept = on_worker([&] { return platform::find_secret(key); });
        return kept.has_value();
    }));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->user, "ann");
    EXPECT_EQ(kept->password, "pw-7f3a9");
    // Nothing of it in our own files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_file(entry.path()).find("pw-7f3a9"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(ServerPasswords, CancelInTheViewShowsTheUnreachablePageAndTryAgainAsks) {
    const int port = zolvane::testing::closed_loopback_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    auto open =
        std::make_unique<LoopbackServer>(routes(), files(), std::filesystem::path{},
                                         std::vector<std::string>{"--port", std::to_string(port)});
    Settings settings;
    settings.server = origin;
    start(settings);
    ASSERT_TRUE(wait_for_page(origin + "/"));
    // The same server now behind HTTP authentication.
    open.reset();
    const LoopbackServer guarded(
        routes(), files(), {},
        {"--port", std::to_string(port), "--basic-auth", "ann", "right", "Team"});
    webkit_web_view_reload(content());

    ASSERT_TRUE(wait_for_dialog());
    answer_dialog("ann", "wrong", false);
    // The view asks again, saying the last one was wrong; Cancel gives up.
    ASSERT_TRUE(wait_for_dialog());
    EXPECT_NE(find_named(shown_dialog(), platform::credentials_wrong_name), nullptr);
    answer_dialog("", "", false, false);

    ASSERT_TRUE(wait_for_page(unreachable_url));
    EXPECT_TRUE(page_shows(
        "document.getElementById('reason').textContent === 'The server asks for a password.'"));
    const auto state = invoke(titlebar(), "server_reachability", "{}")["value"];
    EXPECT_EQ(state["failure"], "password");
    EXPECT_EQ(shown_dialog(), nullptr);

    // "Try again" asks; the right password shows the server.
    invoke(content(), "retry_server", "{}");
    ASSERT_TRUE(wait_for_dialog());
    answer_dialog("ann", "right", false);
    ASSERT_TRUE(wait_for_page(origin + "/"));
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    // Not remembered: the secret service has nothing.
    const platform::SecretKey key{"server", "127.0.0.1", port, "Team"};
    EXPECT_FALSE(on_worker([&] { return platform::find_secret(key); }));
}

TEST_F(ServerPasswords, ARememberedPasswordIsUsedWithoutAsking) {
    const LoopbackServer server(routes(), files(), {}, {"--basic-auth", "ann", "right", "Team"});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const platform::SecretKey key{"server", "127.0.0.1", server.port(), "Team"};
    const auto stored = on_worker([&] {
        return platform::store_secret(key, {"ann", "right"}, "Zolvane test");
    });
    ASSERT_TRUE(stored) << stored.error();

    // The view's first load needs it: start() waits for the page, which no dialog could hold.
    Settings settings;
    settings.server = origin;
    start(settings);
    ASSERT_TRUE(wait_for_page(origin + "/"));
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(shown_dialog(), nullptr);

    // Our own request, with nothing given in this run, takes it from the secret service too.
    forget_given_passwords();
    const auto probed = on_worker([&] { return probe_server(origin); });
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, "Team chat");
    EXPECT_EQ(shown_dialog(), nullptr);
}

// The desktop's proxy settings, as GIO reads GNOME's settings from a key file: the view's
// network process and our requests see the same.
void set_desktop_proxy(const std::filesystem::path& config_home, const std::string& settings) {
    const auto settings_dir = config_home / "glib-2.0" / "settings";
    std::filesystem::create_directories(settings_dir);
    zolvane::testing::write_file(settings_dir / "keyfile", settings);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
}

TEST_F(ServerPasswords, APacScriptOfTheDesktopRoutesOurProbe) {
    const auto log = files() / "proxy.log";
    const LoopbackProxy proxy(log);
    const auto pac = files() / "proxy.pac";
    zolvane::testing::write_file(pac, "function FindProxyForURL(url, host) {\n"
                                      "  return \"PROXY 127.0.0.1:" +
                                          std::to_string(proxy.port()) + "\";\n}\n");
    set_desktop_proxy(m_temp.path() / "config",
                      "[system/proxy]\nmode='auto'\nignore-hosts=@as []\nautoconfig-url='file://" +
                          pac.string() + "'\n");

    const LoopbackServer server(routes(), files());
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    start();
    start_set_server(origin);
    ASSERT_TRUE(wait_for_page(origin + "/"));
    EXPECT_THAT(read_file(log), HasSubstr("GET " + origin + "/.well-known/zolvane.json\n"));
}

TEST_F(ServerPasswords, TheDesktopsProxyAsksOnceForOurProbeAndTheView) {
    const auto log = files() / "proxy.log";
    const LoopbackProxy proxy(log, LoopbackProxy::Password{"pat", "pass", "Office"});
    set_desktop_proxy(m_temp.path() / "config",
                      "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
                      "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                          std::to_string(proxy.port()) + "\n");

    const LoopbackServer server(routes(), files());
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    start();
    start_set_server(origin);
    ASSERT_TRUE(wait_for_dialog());
    EXPECT_THAT(dialog_text(shown_dialog()),
                HasSubstr("The proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                          " asks for a user name and password for “Office”."));
    answer_dialog("pat", "pass", false);
    ASSERT_TRUE(wait_for_page(origin + "/"));
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(shown_dialog(), nullptr);

    const std::string logged = read_file(log);
    EXPECT_THAT(logged, HasSubstr("GET " + origin + "/.well-known/zolvane.json authorized\n"));
    EXPECT_THAT(logged, HasSubstr("GET " + origin + "/ authorized\n"));
}

} // namespace
} // namespace zolvane::test
