// The administrator's defaults.json: presets for a first start, locked choices refused by the
// bridge and shown as locked on the settings page, unknown keys refused on standard error.
#include "app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/desktop/autostart.hpp"
#include "lib/window/main_window.hpp"

#include <fstream>

namespace zolvane::test {
namespace {

// Tests the administrator's defaults. Before each test the managed-settings folder points at a
// temporary etc/zolvane-desktop, and after it at none; defaults.json is written there before
// start. The first test expects a first start to take every preset, report the unknown key, refuse
// locked choices through the bridge and show them locked on the settings page. The second expects
// a later start to keep unlocked settings while a locked preset still applies. page evaluates one
// expression in the content view and returns its value.
class ManagedDefaultsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_folder = m_temp.path() / "etc" / "zolvane-desktop";
        // The folder must exist before write_defaults opens a file in it.
        std::filesystem::create_directories(m_folder);
        use_managed_folder_for_tests(m_folder);
    }
    // Resetting the override keeps later tests from reading this test's temporary folder.
    void TearDown() override { use_managed_folder_for_tests(std::nullopt); }

    void write_defaults(const std::string& text) {
        // The file is truncated and rewritten, and must be written before start() for the start to
        // see it.
        std::ofstream(m_folder / "defaults.json") << text;
    }

    // The first-run page in the content view, with its Desktop section filled in.
    void show_settings_page() {
        ASSERT_TRUE(open_main(*m_app, std::nullopt));
        ASSERT_TRUE(wait_until([&] {
            // The page counts as ready once loading has ended and both renderLocks and the updates
            // box exist, so lock checks never run against a half-built page.
            return !webkit_web_view_is_loading(content()) &&
                   script(content(),
                          "return typeof renderLocks === 'function' &&"
                          " document.getElementById('updates') !== null;")["value"] == true;
        }));
    }

    nlohmann::ordered_json page(const std::string& expression) {
        return script(content(), "return " + expression + ";")["value"];
    }

    std::filesystem::path m_folder;
};

TEST_F(ManagedDefaultsTest, AFirstStartTakesThePresetsAndLockedChoicesCannotBeChanged) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    write_defaults(R"({
  "server": ")" + origin +
                   R"(",
  "updates": false,
  "start_at_login": true,
  "notifications": false,
  "colour": "green",
  "locked": ["server", "updates", "notifications"]
})");
    // Standard error is captured only around start, where defaults.json is read.
    testing::internal::CaptureStderr();
    start();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The unknown colour key is named and ignored while the rest of the file still applies.
    EXPECT_NE(errors.find("defaults.json: unknown key \"colour\"; ignored\n"), std::string::npos)
        << errors;

    // The presets: the server (saved), start at login, both switches off.
    const std::string& saved_origin = origin;
    // The saved server is the origin exactly as written in defaults.json, with no trailing slash.
    EXPECT_EQ(m_app->settings.copy().server, saved_origin);
    EXPECT_EQ(load_settings(m_app->settings_dir()).server, saved_origin);
    EXPECT_TRUE(std::filesystem::exists(autostart_file()));
    // get_desktop lists the locked keys in the file's order, both switches off, and start at login
    // on as preset.
    EXPECT_EQ(invoke(titlebar(), "get_desktop", "{}")["value"],
              nlohmann::json::parse(R"({"notifications": false, "autostart": true,
                "updates": false, "locked": ["server", "updates", "notifications"], "tray": false,
                "do_not_disturb": {"on": false, "until": null, "span": "off"}})"));

    // The bridge refuses each locked choice and takes the one that is not locked.
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"set_notifications", "{on: true}"},
             {"set_updates", "{on: true}"},
             {"set_server", "{address: 'https://other.example'}"}}) {
        // Each locked setter answers ok false with the same administrator message; the server
        // check below shows that the refused set_server changed nothing.
        const auto refused = invoke(titlebar(), command, args);
        EXPECT_EQ(refused["ok"], false) << command;
        EXPECT_EQ(refused["error"], "Your administrator has set this.") << command;
    }
    EXPECT_EQ(m_app->settings.copy().server, saved_origin);
    // start_at_login is not in the locked list, so the change is taken and the autostart file
    // disappears.
    const auto autostart = invoke(titlebar(), "set_autostart", "{on: false}");
    EXPECT_EQ(autostart["value"]["autostart"], false) << autostart.dump();
    EXPECT_FALSE(std::filesystem::exists(autostart_file()));

    // The settings page shows what is locked and does not let it be changed.
    show_settings_page();
    ASSERT_TRUE(wait_until(
        [&] { return page("document.getElementById('notifications').disabled") == true; }));
    EXPECT_EQ(page("document.getElementById('notifications').checked"), false);
    EXPECT_EQ(page("document.getElementById('updates').disabled"), true);
    EXPECT_EQ(page("document.getElementById('autostart').disabled"), false);
    EXPECT_EQ(page("document.getElementById('address').readOnly"), true);
    EXPECT_EQ(page("document.querySelector('#server-form button[type=submit]').disabled"), true);
    // Visible lock notes come in page order, server, notifications, updates, not in the order of
    // the locked array.
    EXPECT_EQ(page("[...document.querySelectorAll('[data-locked]')]"
                   ".filter((note) => !note.hidden).map((note) => note.dataset.locked)"),
              nlohmann::json::parse(R"(["server", "notifications", "updates"])"));
    // A click on the locked box changes nothing.
    script(content(), "document.getElementById('notifications').click(); return true;");
    EXPECT_EQ(invoke(titlebar(), "get_desktop", "{}")["value"]["notifications"], false);
}

TEST_F(ManagedDefaultsTest, UnlockedPresetsAreOnlyDefaultsAndALaterStartKeepsTheUsersChoice) {
    write_defaults(R"({"notifications": false, "start_at_login": true, "server": "chat.example.org",
                       "locked": ["start_at_login"]})");
    Settings settings;
    settings.agent = false;
    settings.theme = "shire";
    start(settings); // not a first start: the settings file is there
    EXPECT_EQ(m_app->settings.copy().server, std::nullopt) << "no preset server after the first";
    EXPECT_TRUE(std::filesystem::exists(autostart_file())) << "a locked preset at every start";
    EXPECT_EQ(invoke(titlebar(), "get_desktop", "{}")["value"]["notifications"], false);
    // notifications is unlocked here, so the user may turn it on although the preset said off.
    const auto on = invoke(titlebar(), "set_notifications", "{on: true}");
    EXPECT_EQ(on["value"]["notifications"], true) << on.dump();
    // start_at_login is the one locked key, so turning it off is refused and the file stays.
    EXPECT_EQ(invoke(titlebar(), "set_autostart", "{on: false}")["error"],
              "Your administrator has set this.");
    EXPECT_TRUE(std::filesystem::exists(autostart_file()));
}

} // namespace
} // namespace zolvane::test
