// Desktop services in the running application: notifications of the server's pages through a
// stand-in notification service, attention, downloads, start at login and the hidden start.
#include "core/settings/state_file.hpp"
#include "desktop_fixture.hpp"
#include "lib/app/launch_mode.hpp"
#include "lib/desktop/autostart.hpp"
#include "lib/desktop/downloads.hpp"
#include "lib/server/server_choice.hpp"
#include "lib/window/attention.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/shell.hpp"
#include "tray_watcher.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

namespace zolvane::test {
namespace {

bool window_visible() {
    auto* window = main_window();
    return window && gtk_widget_get_visible(GTK_WIDGET(window->gtk()));
}

bool tray_attention() {
    auto* tray = platform::Shell::get().tray();
    return tray && tray->attention();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string permission(WebKitWebView* view) {
    auto result = nlohmann::json::parse(run_script(view, "return Notification.permission;").json,
                                        nullptr, false);
    return result.is_object() && result["value"].is_string() ? result["value"].get<std::string>()
                                                             : result.dump();
}

TEST_F(DesktopTest, ServerNotificationsReachTheDesktopAndATagReplaces) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    EXPECT_EQ(show_note("Approval needed", "An agent asks to run a command…", "t1"), "granted");
    ASSERT_TRUE(wait_notifies(1));
    auto first = m_service->notifies()[0];
    EXPECT_EQ(first["summary"], "Approval needed");
    EXPECT_EQ(first["body"], "An agent asks to run a command…");
    EXPECT_EQ(first["app_name"], "Zolvane");
    EXPECT_EQ(first["app_icon"], "org.zolvane.desktop");
    EXPECT_EQ(first["hints"]["desktop-entry"], "org.zolvane.desktop");
    EXPECT_EQ(first["replaces_id"], 0);
    ASSERT_GE(first["actions"].size(), 2u);
    EXPECT_EQ(first["actions"][0], "default");

    show_note("Approval still needed", "second", "t1");
    ASSERT_TRUE(wait_notifies(2));
    auto second = m_service->notifies()[1];
    EXPECT_EQ(second["summary"], "Approval still needed");
    EXPECT_EQ(second["replaces_id"], first["id"]) << "the same tag replaces";

    show_note("Reply ready", "third");
    ASSERT_TRUE(wait_notifies(3));
    auto third = m_service->notifies()[2];
    EXPECT_EQ(third["replaces_id"], 0);
    EXPECT_NE(third["id"], second["id"]);

    // The page withdraws one: only that one goes, and the replaced one was never withdrawn.
    script(content(), "window.notes['Reply ready'].close(); return true;");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& call : m_service->calls())
            if (call["call"] == "CloseNotification")
                return true;
        return false;
    }));
    std::vector<nlohmann::json> closed;
    for (const auto& call : m_service->calls())
        if (call["call"] == "CloseNotification")
            closed.push_back(call["id"]);
    EXPECT_EQ(closed, std::vector<nlohmann::json>{third["id"]});
}

TEST_F(DesktopTest, ClickingBringsTheHiddenWindowBackAndRunsThePagesHandler) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    main_window()->hide();
    ASSERT_TRUE(wait_until([] { return !window_visible(); }));

    show_note("Approval needed", "Run the tests?", "t1");
    ASSERT_TRUE(wait_notifies(1));
    EXPECT_TRUE(wait_until([] { return tray_attention(); })) << "the tray asks for attention";
    EXPECT_TRUE(gtk_window_get_urgency_hint(main_window()->gtk()));

    const unsigned id = m_service->notifies()[0]["id"];
    m_service->invoke(id, "default");
    EXPECT_TRUE(wait_until([] { return window_visible(); })) << "the window comes back";
    EXPECT_TRUE(wait_until([&] {
        return script(content(), "return window.clicked;")["value"] ==
               nlohmann::json::array({"Approval needed"});
    })) << "the page's onclick ran";
    EXPECT_TRUE(wait_until([&] {
        const auto paths = m_server->paths();
        return std::find(paths.begin(), paths.end(), "/clicked?Approval%20needed") != paths.end();
    }));
    EXPECT_TRUE(wait_until([] { return !tray_attention(); })) << "showing clears the tray";
    EXPECT_FALSE(gtk_window_get_urgency_hint(main_window()->gtk()));

    // Dismissed on the desktop: the page hears that it closed.
    m_service->dismiss(id);
    EXPECT_TRUE(wait_until([&] {
        return script(content(), "return window.closedByDesktop;")["value"] ==
               nlohmann::json::array({"Approval needed"});
    }));
}

TEST_F(DesktopTest, OnlyTheSavedServersOriginMayNotify) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    EXPECT_EQ(permission(content()), "granted");
    // A frame of another (opaque) origin inside the server's page.
    ASSERT_TRUE(wait_until(
        [&] { return script(content(), "return window.frameSaid.length;")["value"] == 2; }));
    EXPECT_EQ(script(content(), "return window.frameSaid;")["value"],
              nlohmann::json::parse(R"([{"permission":"denied"},{"requested":"denied"}])"));
    // Our own pages.
    EXPECT_EQ(permission(titlebar()), "denied");
    EXPECT_EQ(script(titlebar(), "return await Notification.requestPermission();")["value"],
              "denied");
    script(titlebar(), "new Notification('From our page'); return true;");

    // The same page from another loopback port never loads here, so it sends nothing either.
    DesktopServer other(m_temp.path() / "other-paths");
    ASSERT_TRUE(open_main(*m_app, other.url("/")));
    EXPECT_TRUE(wait_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{other.url("/")});

    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    EXPECT_EQ(permission(content()), "denied");

    ASSERT_TRUE(open_main(*m_app, m_server->url("/")));
    ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
    show_note("Sentinel", "last");
    ASSERT_TRUE(wait_notifies(1));
    const auto notifies = m_service->notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0]["summary"], "Sentinel");
}

TEST_F(DesktopTest, ANewServerMayNotifyFromItsFirstLoad) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    DesktopServer second(m_temp.path() / "second-paths");
    bool adopted = false;
    std::thread worker([&] { adopted = adopt_server(*m_app, second.origin()).has_value(); });
    ASSERT_TRUE(wait_for_load(content(), second.origin() + "/"));
    worker.join();
    ASSERT_TRUE(adopted);
    EXPECT_EQ(permission(content()), "granted");
    show_note("From the new server", "hello");
    ASSERT_TRUE(wait_notifies(1));
    EXPECT_EQ(m_service->notifies()[0]["summary"], "From the new server");
}

TEST_F(DesktopTest, TheSwitchOffDeniesFromTheNextLoadAndIsRemembered) {
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    EXPECT_EQ(invoke(titlebar(), "get_desktop", "{}")["value"]["notifications"], true);
    auto answer = invoke(titlebar(), "set_notifications", "{on: false}");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"]["notifications"], false);
    EXPECT_EQ(load_state(m_app->settings_dir())["notifications"],
              nlohmann::json::parse(R"({"enabled": false})"));

    webkit_web_view_reload(content());
    ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
    EXPECT_EQ(permission(content()), "denied");
    EXPECT_EQ(show_note("While off", "nothing"), "denied");

    auto wrong = invoke(titlebar(), "set_notifications", "{on: 'yes'}");
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_EQ(wrong["error"].get<std::string>().rfind(
                  "invalid args `on` for command `set_notifications`: ", 0),
              0u)
        << wrong.dump();

    ASSERT_EQ(invoke(titlebar(), "set_notifications", "{on: true}")["ok"], true);
    webkit_web_view_reload(content());
    ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
    EXPECT_EQ(permission(content()), "granted");
    show_note("Sentinel", "on again");
    ASSERT_TRUE(wait_notifies(1));
    const auto notifies = m_service->notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0]["summary"], "Sentinel");
}

TEST_F(DesktopTest, WithoutANotificationServiceNothingBreaks) {
    start_on_server();
    EXPECT_EQ(show_note("Nobody listens", "body", "t1"), "granted");
    EXPECT_EQ(show_note("Still nobody", "body", "t1"), "granted");
    // A later service gets the next one; the page was never told anything went wrong.
    m_service.emplace(m_temp.path() / "notifications");
    ASSERT_TRUE(m_service->ready());
    show_note("Now someone listens", "body");
    ASSERT_TRUE(wait_notifies(1));
    EXPECT_EQ(m_service->notifies()[0]["summary"], "Now someone listens");
    EXPECT_EQ(script(content(), "return window.errors;")["value"], nlohmann::json::array());
    EXPECT_EQ(permission(content()), "granted");
}

class DownloadTest : public DesktopTest {
protected:
    std::filesystem::path folder() const { return m_temp.path() / "home" / "Incoming"; }
    void SetUp() override {
        DesktopTest::SetUp();
        std::ofstream(m_temp.path() / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
        m_service.emplace(m_temp.path() / "notifications");
        ASSERT_TRUE(m_service->ready());
        start_on_server();
    }
    // Starts a download from the server's page and waits for its notification.
    nlohmann::json download(const std::string& how, std::size_t count) {
        script(content(), how + " return true;");
        EXPECT_TRUE(wait_notifies(count)) << how;
        const auto notifies = m_service->notifies();
        return notifies.size() >= count ? notifies[count - 1] : nlohmann::json();
    }
};

TEST_F(DownloadTest, FilesOfTheServerLandInTheDownloadFolderUnderUniquePlainNames) {
    const auto first = download("document.getElementById('report').click();", 1);
    EXPECT_EQ(first["summary"], "Downloaded report.pdf");
    EXPECT_EQ(first["body"], folder().string());
    const auto second = download("document.getElementById('report').click();", 2);
    EXPECT_EQ(second["summary"], "Downloaded report (1).pdf");
    const auto hostile = download("location.href = '/hostile';", 3);
    EXPECT_EQ(hostile["summary"], "Downloaded bashrc");
    EXPECT_EQ(names_in(folder()),
              (std::vector<std::string>{"bashrc", "report (1).pdf", "report.pdf"}));
    EXPECT_EQ(read_file(folder() / "report.pdf"), read_file(folder() / "report (1).pdf"));
    EXPECT_EQ(read_file(folder() / "report.pdf").size(), 40u * 24u);
    EXPECT_EQ(read_file(folder() / "bashrc"), "not a shell script\n");
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / "home" / ".bashrc"));
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / ".bashrc"));

    // Its action opens the folder with the system opener.
    m_service->invoke(first["id"], "default");
    EXPECT_TRUE(wait_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{"file://" + folder().string()});
}

TEST_F(DownloadTest, ACutOffDownloadFailsAndLeavesNoFileUnderItsName) {
    const auto failed = download("location.href = '/broken';", 1);
    EXPECT_EQ(failed["summary"], "Download failed: broken.bin");
    EXPECT_FALSE(failed["body"].get<std::string>().empty()) << "the reason";
    EXPECT_TRUE(wait_until([&] { return names_in(folder()).empty(); })) << "nothing stays";
}

TEST_F(DownloadTest, DownloadsFromAnotherOriginAreRefused) {
    DesktopServer other(m_temp.path() / "other-paths");
    webkit_web_view_download_uri(content(), other.url("/file/report.pdf").c_str());
    // One of the server's own as a marker: everything before it has been decided.
    const auto marker = download("location.href = '/hostile';", 1);
    EXPECT_EQ(marker["summary"], "Downloaded bashrc");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"bashrc"});
    EXPECT_EQ(m_service->notifies().size(), 1u);
}

TEST_F(AppTest, TheDownloadFolderFollowsTheUserDirsFile) {
    EXPECT_EQ(download_folder(), m_temp.path() / "home" / "Downloads");
    std::ofstream(m_temp.path() / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Stažené\"\n";
    EXPECT_EQ(download_folder(), m_temp.path() / "home" / "Stažené");
}

TEST_F(AppTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    start();
    const auto file = m_temp.path() / "config" / "autostart" / "org.zolvane.desktop.desktop";
    EXPECT_EQ(autostart_file(), file);
    EXPECT_EQ(invoke(content(), "get_desktop", "{}")["value"],
              nlohmann::json::parse(R"({"notifications": true, "autostart": false, "updates": true,
                  "locked": [], "tray": false,
                  "do_not_disturb": {"on": false, "until": null, "span": "off"}})"));
    ASSERT_TRUE(wait_until([&] {
        return script(content(),
                      "return document.getElementById('notifications').checked;")["value"] == true;
    }));
    EXPECT_EQ(script(content(), "return document.getElementById('autostart').checked;")["value"],
              false);

    // The user ticks the box on the settings page.
    script(content(), "document.getElementById('autostart').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file); }));
    const std::string entry = read_file(file);
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    const auto exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    const std::string line = entry.substr(exec + 1, entry.find('\n', exec + 1) - exec - 1);
    EXPECT_TRUE(line.ends_with(" --hidden")) << line;
    EXPECT_EQ(invoke(content(), "get_desktop", "{}")["value"]["autostart"], true);

    auto off = invoke(content(), "set_autostart", "{on: false}");
    EXPECT_EQ(off["value"]["autostart"], false) << off.dump();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(invoke(content(), "set_autostart", "{on: false}")["ok"], true) << "already off";
    auto wrong = invoke(content(), "set_autostart", "{}");
    EXPECT_EQ(wrong["error"],
              "invalid args `on` for command `set_autostart`: missing required key on");
}

TEST_F(AppTest, AHiddenStartMakesTheWindowWithoutShowingIt) {
    TrayWatcher tray; // a hidden start is a minimised one where there is no tray
    ASSERT_TRUE(tray.ready());
    set_start_hidden(true);
    start();
    auto* window = main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
    EXPECT_STREQ(webkit_web_view_get_uri(content()), "zolvane://app.invalid/index.html");
    show_main(*m_app);
    EXPECT_TRUE(wait_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
}

} // namespace
} // namespace zolvane::test
