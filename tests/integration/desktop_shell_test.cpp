// The desktops people run, in the running application: without a tray, the unread count on the
// launcher and the tray icon, the notifications' hints and "Do not disturb".
#include "core/desktop/do_not_disturb.hpp"
#include "desktop_fixture.hpp"
#include "lib/desktop/do_not_disturb.hpp"
#include "lib/desktop/unread_count.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"
#include "platform/window/shell.hpp"
#include "tray_watcher.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane::test {
namespace {

constexpr const char* keeps_running = "Close (Zolvane keeps running)";
constexpr const char* stays_in_tray = "Close (Zolvane stays in the tray)";

bool window_visible() {
    auto* window = main_window();
    return window && gtk_widget_get_visible(GTK_WIDGET(window->gtk()));
}

std::string tray_icon_name() {
    auto* tray = platform::Shell::get().tray();
    return tray ? tray->icon_name() : "";
}

// tests/fixtures/launcher_entry_listener.py: what a dock hears of our LauncherEntry.
class LauncherListener {
public:
    explicit LauncherListener(std::filesystem::path record) : m_record(std::move(record)) {
        std::ofstream(m_record).flush();
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "python3", ZOLVANE_FIXTURES "/launcher_entry_listener.py",
                  m_record.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(out[0]);
        m_ready = line == "ready";
    }
    ~LauncherListener() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }
    std::vector<nlohmann::json> updates() const {
        std::vector<nlohmann::json> result;
        std::ifstream in(m_record);
        std::string line;
        while (std::getline(in, line))
            if (auto parsed = nlohmann::json::parse(line, nullptr, false); !parsed.is_discarded())
                result.push_back(std::move(parsed));
        return result;
    }
    // The last update says `count` (shown when above 0).
    bool shows(std::int64_t count) const {
        const auto all = updates();
        return !all.empty() && all.back()["count"] == count &&
               all.back()["count-visible"] == (count > 0);
    }
    bool ever_said(std::int64_t count) const {
        for (const auto& update : updates())
            if (update["count"] == count)
                return true;
        return false;
    }

private:
    std::filesystem::path m_record;
    int m_pid = -1;
    bool m_ready = false;
};

std::string close_tooltip(WebKitWebView* titlebar) {
    auto result = nlohmann::json::parse(
        run_script(titlebar, "return document.getElementById('close').title;").json, nullptr,
        false);
    return result.is_object() && result["value"].is_string() ? result["value"].get<std::string>()
                                                             : "";
}

// Without a tray ------------------------------------------------------------------------------

TEST_F(DesktopTest, ATrayThatComesAndGoesSwitchesHowTheWindowCloses) {
    start_on_server(); // no tray watcher on the bus
    EXPECT_TRUE(wait_until([&] { return close_tooltip(titlebar()) == keeps_running; }))
        << close_tooltip(titlebar());

    TrayWatcher tray;
    ASSERT_TRUE(tray.ready());
    EXPECT_TRUE(wait_until([&] { return close_tooltip(titlebar()) == stays_in_tray; }))
        << "a tray that appears is taken";
    gtk_window_close(main_window()->gtk());
    ASSERT_TRUE(wait_until([] { return !window_visible(); })) << "with a tray, closing hides";

    // The tray goes while the window is in it: the window comes back, minimised.
    tray.set_host(false);
    EXPECT_TRUE(wait_until([] { return window_visible(); }))
        << "a window hidden in a tray that went is shown again";
    EXPECT_TRUE(wait_until([&] { return close_tooltip(titlebar()) == keeps_running; }));
    tray.set_host(true);
    EXPECT_TRUE(wait_until([&] { return close_tooltip(titlebar()) == stays_in_tray; }));
}

// The unread count ----------------------------------------------------------------------------

class UnreadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_chat.emplace(fixtures_dir() / "desktop" / "unread_server.py", "");
        m_other.emplace(fixtures_dir() / "desktop" / "unread_server.py", "");
        m_launcher.emplace(m_temp.path() / "launcher");
        ASSERT_TRUE(m_launcher->ready());
    }
    void start_on_chat(const std::string& query = "") {
        Settings settings;
        settings.server = m_chat->url("");
        start(settings);
        if (!query.empty()) {
            ASSERT_TRUE(open_main(*m_app, m_chat->url("/" + query)));
        }
        ASSERT_TRUE(wait_for_load(content(), m_chat->url("/" + query)));
    }
    void run(const std::string& body) { script(content(), body + " return true;"); }

    std::optional<HttpServer> m_chat;
    std::optional<HttpServer> m_other;
    std::optional<LauncherListener> m_launcher;
};

TEST_F(UnreadTest, ATitleCountReachesTheLauncherAndTheTrayIcon) {
    start_on_chat();
    run("document.title = '(3) Chat';");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(3); }));
    const auto update = m_launcher->updates().back();
    EXPECT_EQ(update["app_uri"], "application://org.zolvane.desktop.desktop");
    EXPECT_EQ(update["path"], "/org/zolvane/desktop/LauncherEntry");
    EXPECT_EQ(update["urgent"], false);
    EXPECT_EQ(tray_icon_name(), "org.zolvane.desktop-tray-3");
    EXPECT_STREQ(gtk_window_get_title(main_window()->gtk()), "Zolvane");

    // The drawn icon: the tray's size, and the badge's red in its lower right corner only.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const auto directory =
        runtime && *runtime ? std::filesystem::path(runtime) / "org.zolvane.desktop"
                            : std::filesystem::temp_directory_path() / "org.zolvane.desktop-icons";
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_file((directory / "org.zolvane.desktop-tray-3.png").c_str(), nullptr);
    ASSERT_NE(icon, nullptr);
    // Twice the 32 pixels panels draw at, sharp at a scale of 2.
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 64);
    int red_low_right = 0;
    int red_elsewhere = 0;
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const int channels = gdk_pixbuf_get_n_channels(icon);
    const guchar* pixels = gdk_pixbuf_get_pixels(icon);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] > 0xC0 && p[1] < 0x70 && p[2] < 0x70)
                ++(x >= 28 && y >= 28 ? red_low_right : red_elsewhere);
        }
    }
    g_object_unref(icon);
    EXPECT_GT(red_low_right, 160);
    EXPECT_EQ(red_elsewhere, 0);

    run("document.title = '(12) Chat';");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(12); }));
    EXPECT_EQ(tray_icon_name(), "org.zolvane.desktop-tray-many") << "9+";
    run("document.title = 'Chat';");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(0); })) << "cleared at zero";
    EXPECT_EQ(tray_icon_name(), "org.zolvane.desktop-tray");
}

TEST_F(UnreadTest, TheBadgingApiWinsOverTheTitleAndClears) {
    start_on_chat();
    EXPECT_EQ(script(content(), "return typeof navigator.setAppBadge;")["value"], "function");
    run("navigator.setAppBadge(5);");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(5); }));
    EXPECT_EQ(tray_icon_name(), "org.zolvane.desktop-tray-5");
    // Once the page uses the API, its title is only a title.
    run("document.title = '(1) Chat'; navigator.setAppBadge(4);");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(4); }));
    EXPECT_FALSE(m_launcher->ever_said(1));
    const auto refused = script(content(), "try { await navigator.setAppBadge(-1); return 'set'; }"
                                           " catch (error) { return error.name; }");
    EXPECT_EQ(refused["value"], "TypeError");
    run("navigator.clearAppBadge();");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(0); }));
    EXPECT_EQ(tray_icon_name(), "org.zolvane.desktop-tray");
    EXPECT_STREQ(gtk_window_get_title(main_window()->gtk()), "Zolvane");
}

TEST_F(UnreadTest, FramesOfOtherOriginsAndOurOwnPagesAreNotHeard) {
    start_on_chat("?frame=" + m_other->url("/frame.html"));
    ASSERT_TRUE(wait_until(
        [&] { return script(content(), "return window.frameSaid.length;")["value"] == 1; }));
    EXPECT_EQ(script(content(), "return window.frameSaid[0];")["value"],
              "undefined,no api,no parent,no handler");
    // A count of the top document afterwards is the first and only one heard.
    run("navigator.setAppBadge(2);");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(2); }));
    EXPECT_FALSE(m_launcher->ever_said(8));

    // Our own first-run page in the content view is no server page.
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(0); }));
    run("navigator.setAppBadge(7); document.title = '(7) Zolvane';");
    ASSERT_TRUE(open_main(*m_app, m_chat->url("/")));
    ASSERT_TRUE(wait_for_load(content(), m_chat->url("/")));
    run("navigator.setAppBadge(6);");
    ASSERT_TRUE(wait_until([&] { return m_launcher->shows(6); }));
    EXPECT_FALSE(m_launcher->ever_said(7));
}

// Notifications: hints and "Do not disturb" ----------------------------------------------------

TEST_F(DesktopTest, NotificationsCarryTheDesktopEntryAndAFittingUrgency) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    EXPECT_EQ(show_note("Approval needed", "An agent waits for your approval."), "granted");
    ASSERT_TRUE(wait_notifies(1));
    const auto note = m_service->notifies()[0];
    EXPECT_EQ(note["hints"]["desktop-entry"], "org.zolvane.desktop");
    EXPECT_EQ(note["hints"]["urgency"], 1) << "normal, not low: " << note.dump();
}

TEST_F(DesktopTest, DoNotDisturbHoldsBannersBackUntilSwitchedOff) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    handle_menu_event(*m_app, "dnd_hour");
    ASSERT_TRUE(quiet_now(*m_app));
    const auto stored = m_app->state().get(do_not_disturb_state_key);
    EXPECT_EQ(stored["on"], true);
    EXPECT_EQ(stored["span"], "hour");
    const std::int64_t until = stored["until"].get<std::int64_t>();
    EXPECT_GT(until, std::time(nullptr) + 3000);
    EXPECT_LE(until, std::time(nullptr) + 3600);

    EXPECT_EQ(show_note("Held back", "during quiet time"), "granted");
    // The unread count still shows meanwhile.
    script(content(), "document.title = '(2) page'; return true;");
    ASSERT_TRUE(wait_until([] { return unread_count_shown() == 2; }));

    handle_menu_event(*m_app, "dnd"); // the check item: on, so off
    EXPECT_FALSE(quiet_now(*m_app));
    EXPECT_TRUE(m_app->state().get(do_not_disturb_state_key).is_null());
    show_note("Shown", "after quiet time");
    ASSERT_TRUE(wait_notifies(1));
    const auto notes = m_service->notifies();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["summary"], "Shown");
}

TEST_F(DesktopTest, DoNotDisturbEndsByItselfAtItsTime) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    // As if chosen an hour ago.
    DoNotDisturb ending{true, std::time(nullptr) + 1, QuietSpan::one_hour};
    ASSERT_TRUE(m_app->state().set(do_not_disturb_state_key, do_not_disturb_to_state(ending)));
    start_do_not_disturb(*m_app);
    ASSERT_TRUE(wait_until([&] { return m_app->state().get(do_not_disturb_state_key).is_null(); }))
        << "the stored choice is switched off at its end";
    EXPECT_FALSE(quiet_now(*m_app));
    show_note("Shown", "after its end");
    ASSERT_TRUE(wait_notifies(1));
}

TEST_F(DesktopTest, TheSettingsPageChoosesDoNotDisturb) {
    start_on_server();
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    const auto before = invoke(content(), "get_desktop", "{}");
    EXPECT_EQ(before["value"]["do_not_disturb"]["on"], false);
    EXPECT_EQ(before["value"]["tray"], false);

    auto chosen = invoke(content(), "set_do_not_disturb", "{span: 'tomorrow'}");
    ASSERT_EQ(chosen["ok"], true) << chosen.dump();
    EXPECT_EQ(chosen["value"]["do_not_disturb"]["on"], true);
    EXPECT_EQ(chosen["value"]["do_not_disturb"]["span"], "tomorrow");
    const auto until = chosen["value"]["do_not_disturb"]["until"].get<std::int64_t>() / 1000;
    EXPECT_GT(until, std::time(nullptr));
    EXPECT_LE(until, std::time(nullptr) + 33 * 3600);
    // The page shows what is held, through the "desktop" event as well.
    EXPECT_TRUE(wait_until([&] {
        return script(content(),
                      "return document.getElementById('do-not-disturb').value + ' ' +"
                      " document.getElementById('do-not-disturb-until').hidden;")["value"] ==
               "tomorrow false";
    }));
    handle_menu_event(*m_app, "dnd");
    EXPECT_TRUE(wait_until([&] {
        return script(content(),
                      "return document.getElementById('do-not-disturb').value;")["value"] == "off";
    })) << "switched off in the tray, the page follows";

    auto wrong = invoke(content(), "set_do_not_disturb", "{span: 'forever'}");
    EXPECT_EQ(wrong["error"], "invalid args `span` for command `set_do_not_disturb`: no such span");
}

} // namespace
} // namespace zolvane::test
