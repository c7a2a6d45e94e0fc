// Updates in the running application: the background check, the check the user asks for with
// its message boxes, and the install, against a loopback HTTPS update server with a test CA and
// a test signing key.
#include "app_fixture.hpp"
#include "appimage_bytes.hpp"
#include "lib/updates/update_options.hpp"
#include "lib/updates/updates.hpp"
#include "lib/window/tray_menu.hpp"
#include "loopback_server.hpp"
#include "platform/updates/app_restart.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace zolvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The tests compare the whole app file against these two bodies, so every check tells old from new
// byte for byte.
const std::string old_app = testing::appimage_bytes("old AppImage");
const std::string new_app = testing::appimage_bytes("new AppImage, a longer body than the old one");
// The exact text the Install/Later box must show when 0.8.0 is offered to a running 0.7.1.
const std::string offer_text = "Zolvane 0.8.0 is available (this is 0.7.1). Install it now? "
                               "Zolvane starts again afterwards; the agent stops for a moment.";

// A message box as the user sees it.
struct ShownBox {
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

// Walks containers depth-first and stops at a button, so widgets inside a button are not searched;
// order follows GTK's child lists.
void collect_buttons(GtkWidget* widget, std::vector<GtkButton*>& buttons) {
    if (GTK_IS_BUTTON(widget)) {
        buttons.push_back(GTK_BUTTON(widget));
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item; item = item->next)
            collect_buttons(GTK_WIDGET(item->data), buttons);
        g_list_free(children);
    }
}

std::vector<GtkButton*> buttons_of(GtkMessageDialog* dialog) {
    std::vector<GtkButton*> buttons;
    collect_buttons(GTK_WIDGET(dialog), buttons);
    return buttons;
}

// Keeps only visible message dialogs, in toplevel-list order, which decides which box wait_for_box
// takes when several are shown.
std::vector<GtkMessageDialog*> shown_dialogs() {
    std::vector<GtkMessageDialog*> dialogs;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            dialogs.push_back(GTK_MESSAGE_DIALOG(item->data));
    g_list_free(toplevels);
    return dialogs;
}

ShownBox describe(GtkMessageDialog* dialog) {
    ShownBox box;
    gchar* text = nullptr;
    // Reads both properties in one call; the text comes back as an owned copy, freed after it is
    // copied.
    g_object_get(dialog, "message-type", &box.kind, "text", &text, nullptr);
    box.text = text ? text : "";
    g_free(text);
    const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
    box.title = title ? title : "";
    for (GtkButton* button : buttons_of(dialog))
        box.buttons.emplace_back(gtk_button_get_label(button));
    // Sorting makes the comparison independent of button order, so expected lists are written
    // alphabetically, e.g. {"Install", "Later"}.
    std::sort(box.buttons.begin(), box.buttons.end());
    return box;
}

void expect_box(const ShownBox& shown, const ShownBox& expected) {
    EXPECT_EQ(shown.kind, expected.kind);
    EXPECT_EQ(shown.title, expected.title);
    EXPECT_EQ(shown.text, expected.text);
    EXPECT_EQ(shown.buttons, expected.buttons);
}

std::string update_item_label(GtkWidget* menu) {
    std::string label;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // Reads the sixth child (index 5), which must be the update item of the title-bar menu; a menu
    // with fewer children yields an empty label.
    if (GList* sixth = g_list_nth(children, 5))
        label = gtk_menu_item_get_label(GTK_MENU_ITEM(sixth->data));
    g_list_free(children);
    return label;
}

class UpdateTest : public AppTest {
protected:
    // Builds everything the updater needs under the test's temporary directory: a CA for the
    // loopback HTTPS server, a signing key pair whose public key is passed base64-encoded, the
    // current app file holding the old bytes, and a release file holding the new bytes.
    void SetUp() override {
        AppTest::SetUp();
        m_tls = m_temp.path() / "tls";
        fs::create_directory(m_tls);
        testing::make_test_ca(m_tls);
        const auto pub = m_tls / "release.pub";
        // -W makes the secret key without a password, so later signing needs no prompt.
        ASSERT_TRUE(testing::run_program(
            {"minisign", "-G", "-W", "-p", pub.string(), "-s", (m_tls / "release.key").string()}));
        m_public_key = testing::to_base64(testing::read_file(pub));

        m_app_file = m_temp.path() / "apps" / "Zolvane.AppImage";
        fs::create_directory(m_app_file.parent_path());
        testing::write_file(m_app_file, old_app);
        // The execute bits matter: the install test expects 0755 to survive the replacement, and
        // the restart test removes them.
        chmod(m_app_file.c_str(), 0755);
        // While m_launch exists the application sees itself as started from m_app_file; resetting
        // it, as one test does, removes that.
        m_launch = std::make_unique<testing::AsIfStartedFromAppImage>(m_app_file);
        m_release = m_temp.path() / "Zolvane_0.8.0.AppImage";
        testing::write_file(m_release, new_app);
    }

    std::string sign_for(const fs::path& file, const std::string& version) const {
        const auto signature = file.string() + ".minisig";
        EXPECT_TRUE(testing::run_program({"minisign", "-S", "-s", (m_tls / "release.key").string(),
                                          "-m", file.string(), "-x", signature, "-t",
                                          "timestamp:1765000000\tversion:" + version}));
        return testing::to_base64(testing::read_file(signature));
    }
    // A manifest offering `version`, its download at `url` ("{{origin}}" is the server).
    static json offer(const std::string& version, const std::string& url,
                      const std::string& signature) {
        // The manifest JSON goes into the route as a serialized body string, with a single
        // platform entry.
        return {
            {"body", json{{"version", version},
                          {"platforms",
                           {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature}}}}}}
                         .dump()}};
    }
    void serve(const json& routes) {
        // Each call replaces the server object, destroying any earlier one.
        m_server = std::make_unique<testing::LoopbackServer>(routes, m_temp.path(), m_tls);
    }
    // Points the updater at `path` on the test server; the background check waits long
    // unless told otherwise; restarts are recorded.
    void use_manifest(const std::string& path, std::chrono::milliseconds first_check = 1h,
                      std::chrono::milliseconds interval = 1h) {
        // Starts from the compiled defaults every time, so calling it again, as the per-case loops
        // do, changes only the manifest path and timings.
        UpdateOptions options = compiled_update_options();
        options.source.manifest_url = m_server->url(path);
        options.source.public_key = m_public_key;
        options.source.ca_file = (m_tls / "ca.pem").string();
        options.source.manifest_deadline = 10s;
        options.source.download_deadline = 10s;
        options.first_check = first_check;
        options.check_interval = interval;
        // Records instead of restarting: it snapshots the app file's bytes and whether the agent
        // is still on at that moment, under m_restart_lock, which restarts() also takes.
        options.restart = [this]() -> Result<void> {
            std::lock_guard guard(m_restart_lock);
            m_restarts.push_back({testing::read_file(m_app_file), m_app->agent().is_on()});
            return {};
        };
        set_update_options(options);
    }

    struct Restart {
        std::string installed; // the app file's bytes at the restart
        bool agent_on = false;
    };
    std::vector<Restart> restarts() {
        // Returns a copy under the lock, so callers can poll while the hook appends.
        std::lock_guard guard(m_restart_lock);
        return m_restarts;
    }

    // Records every "status" event that reaches the title-bar page.
    void listen_for_status() {
        // Installs the page-side listener; a failed bridge call stops the test at the ASSERT.
        auto answer = script(titlebar(), "window.statusEvents = [];"
                                         "window.zolvane.listen('status', status =>"
                                         " window.statusEvents.push(status)); return true;");
        ASSERT_EQ(answer["ok"], true) << answer.dump();
    }
    // Whether a "status" event carried `update` (none: null) since the last reset.
    bool status_sent_with_update(const std::optional<std::string>& update) {
        auto answer = script(titlebar(), "return window.statusEvents;");
        for (const auto& status : answer["value"]) {
            const auto& sent = status["update"];
            // With a version given, only a matching string counts; with none, only an explicit
            // null counts. Example: "0.8.0" matches {update: "0.8.0"} but not {update: null}.
            if (update ? sent.is_string() && sent.get<std::string>() == *update : sent.is_null())
                return true;
        }
        return false;
    }

    GtkMessageDialog* wait_for_box() {
        GtkMessageDialog* dialog = nullptr;
        EXPECT_TRUE(wait_until([&] {
            const auto dialogs = shown_dialogs();
            // Takes the first visible message dialog; after the wait times out the result is null,
            // which callers ASSERT on.
            dialog = dialogs.empty() ? nullptr : dialogs.front();
            return dialog != nullptr;
        })) << "no message box was shown";
        return dialog;
    }
    // Chooses the button with `label`; the box goes away.
    void choose(GtkMessageDialog* dialog, const std::string& label) {
        for (GtkButton* button : buttons_of(dialog)) {
            // Matches the label exactly, then waits until no message dialog is visible, so the
            // next wait_for_box cannot pick up this box again.
            if (label == gtk_button_get_label(button)) {
                gtk_button_clicked(button);
                EXPECT_TRUE(wait_until([] { return shown_dialogs().empty(); }));
                return;
            }
        }
        ADD_FAILURE() << "no button " << label;
    }
    void expect_app_untouched() {
        EXPECT_EQ(testing::read_file(m_app_file), old_app);
        EXPECT_TRUE(restarts().empty());
    }

    fs::path m_tls;
    std::string m_public_key;
    fs::path m_app_file;
    std::unique_ptr<testing::AsIfStartedFromAppImage> m_launch;
    fs::path m_release;
    std::unique_ptr<testing::LoopbackServer> m_server;
    std::mutex m_restart_lock;
    std::vector<Restart> m_restarts;
};

TEST_F(UpdateTest, BackgroundCheckStoresTheUpdateQuietlyAndReportsIt) {
    // Failures are swallowed and the check comes again after each interval.
    serve({{"/desktop/latest.json",
            {{"sequence", json::array({{{"status", 404}},
                                       {{"status", 204}},
                                       offer("0.8.0", "{{origin}}/download",
                                             sign_for(m_release, "0.8.0"))})}}}});
    // The route answers 404, then 204, then the offer; first_check 0 ms starts at once and the 100
    // ms interval reaches the third answer quickly.
    use_manifest("/desktop/latest.json", 0ms, 100ms);
    start();
    listen_for_status();
    ASSERT_TRUE(wait_until([&] { return status_sent_with_update("0.8.0"); }));
    EXPECT_EQ(m_app->update.copy(), std::optional<std::string>("0.8.0"));
    EXPECT_TRUE(shown_dialogs().empty());
    auto status = invoke(titlebar(), "get_status", "{}");
    EXPECT_EQ(status["value"]["update"], "0.8.0");

    // Opens the title-bar menu at a point in the title bar; its update item must name the stored
    // version.
    auto answer = invoke(titlebar(), "titlebar_menu", "{x: 100, y: 36}");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu = shown_menu()) != nullptr; }));
    EXPECT_EQ(update_item_label(menu), "Install Zolvane 0.8.0…");
    gtk_menu_popdown(GTK_MENU(menu));
    expect_app_untouched();
}

TEST_F(UpdateTest, AskedForCheckAnswersInAMessageBox) {
    struct Case {
        const char* name;
        json route;
        ShownBox box;
        std::optional<std::string> update; // App's available update afterwards
        bool reports_status;
        bool from_menu; // the title-bar menu's item, else the command update_app
    };
    // Each case gets its own route /<i>/latest.json. The failed case keeps the preset 0.9.0, while
    // 204 and an equal version clear the stored update to none.
    const std::vector<Case> cases = {
        {"failed",
         {{"status", 404}},
         {GTK_MESSAGE_WARNING,
          "Zolvane",
          "Could not look for updates: Could not fetch a valid release JSON from the remote",
          {"OK"}},
         "0.9.0",
         false,
         false},
        {"nothing newer",
         {{"status", 204}},
         {GTK_MESSAGE_INFO,
          "Zolvane is up to date",
          "Zolvane 0.7.1 is the newest release.",
          {"OK"}},
         std::nullopt,
         true,
         true},
        {"same version",
         offer("0.7.1", "{{origin}}/download", "unused"),
         {GTK_MESSAGE_INFO,
          "Zolvane is up to date",
          "Zolvane 0.7.1 is the newest release.",
          {"OK"}},
         std::nullopt,
         true,
         false},
        {"newer",
         offer("0.8.0", "{{origin}}/download", sign_for(m_release, "0.8.0")),
         {GTK_MESSAGE_INFO, "Update Zolvane", offer_text, {"Install", "Later"}},
         "0.8.0",
         true,
         true},
    };
    json routes = json::object();
    for (std::size_t i = 0; i < cases.size(); ++i)
        routes["/" + std::to_string(i) + "/latest.json"] = cases[i].route;
    serve(routes);
    use_manifest("/0/latest.json");
    start();
    listen_for_status();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        use_manifest("/" + std::to_string(i) + "/latest.json");
        *m_app->update.lock() = "0.9.0";
        // Clears earlier events so status_sent_with_update sees only this case's.
        script(titlebar(), "window.statusEvents = []; return true;");
        if (c.from_menu) {
            handle_menu_event(*m_app, "update");
        } else {
            auto answer = invoke(titlebar(), "update_app", "{}");
            ASSERT_EQ(answer["ok"], true) << answer.dump();
            EXPECT_EQ(answer["value"], nullptr);
        }
        GtkMessageDialog* dialog = wait_for_box();
        ASSERT_NE(dialog, nullptr);
        expect_box(describe(dialog), c.box);
        EXPECT_EQ(m_app->update.copy(), c.update);
        if (c.reports_status) {
            EXPECT_TRUE(wait_until([&] { return status_sent_with_update(c.update); }));
        }
        // A two-button box is the offer, dismissed with Later so nothing installs; one-button
        // boxes take OK.
        choose(dialog, c.box.buttons.size() == 2 ? "Later" : "OK");
    }
    expect_app_untouched();
}

TEST_F(UpdateTest, InstallReplacesTheAppThenStopsTheAgentAndRestarts) {
    serve({{"/desktop/latest.json",
            offer("0.8.0", "{{origin}}/download", sign_for(m_release, "0.8.0"))},
           {"/download", {{"body_file", m_release.string()}}}});
    use_manifest("/desktop/latest.json");
    start();
    // The agent runs before the install so the restart record can show it was stopped first.
    m_app->agent().start("https://127.0.0.1:9");
    ASSERT_TRUE(m_app->agent().is_on());

    auto answer = invoke(titlebar(), "update_app", "{}");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    GtkMessageDialog* dialog = wait_for_box();
    ASSERT_NE(dialog, nullptr);
    expect_box(describe(dialog),
               {GTK_MESSAGE_INFO, "Update Zolvane", offer_text, {"Install", "Later"}});
    choose(dialog, "Install");

    ASSERT_TRUE(wait_until([&] { return !restarts().empty(); }));
    // The first recorded restart must already see the new bytes in place and the agent off.
    const auto restart = restarts().front();
    EXPECT_EQ(restart.installed, new_app);
    EXPECT_FALSE(restart.agent_on) << "the agent must be stopped before the restart";
    struct stat info {};
    ASSERT_EQ(stat(m_app_file.c_str(), &info), 0);
    // The replaced file keeps the 0755 bits set in SetUp.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_TRUE(shown_dialogs().empty());
}

TEST_F(UpdateTest, OutsideAnAppImageTheCheckPointsToThePackageManagerAndNothingIsReplaced) {
    // Started from the Debian package or a build tree: no APPIMAGE, so the running program file
    // (here the stand-in) belongs to the package manager.
    m_launch.reset();
    const std::string package_manager = "Updates of this installation come through your package "
                                        "manager.";
    serve({{"/desktop/latest.json",
            offer("0.8.0", "{{origin}}/download", sign_for(m_release, "0.8.0"))},
           {"/download", {{"body_file", m_release.string()}}}});
    use_manifest("/desktop/latest.json", 0ms, 100ms);
    start();
    listen_for_status();
    m_app->agent().start("https://127.0.0.1:9");

    // The background check still shows the update button.
    ASSERT_TRUE(wait_until([&] { return status_sent_with_update("0.8.0"); }));
    EXPECT_TRUE(shown_dialogs().empty());

    // Both entry points must show the same OK-only box that points to the package manager.
    for (const bool from_menu : {true, false}) {
        SCOPED_TRACE(from_menu ? "menu item" : "update button");
        if (from_menu) {
            handle_menu_event(*m_app, "update");
        } else {
            auto answer = invoke(titlebar(), "update_app", "{}");
            ASSERT_EQ(answer["ok"], true) << answer.dump();
        }
        GtkMessageDialog* dialog = wait_for_box();
        ASSERT_NE(dialog, nullptr);
        expect_box(describe(dialog),
                   {GTK_MESSAGE_INFO,
                    "Update Zolvane",
                    "Zolvane 0.8.0 is available (this is 0.7.1). " + package_manager,
                    {"OK"}});
        choose(dialog, "OK");
    }
    // Called directly, the install is refused with the same text, leaving the file and the agent
    // as they were.
    const auto installed = install_update(*m_app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), package_manager);
    expect_app_untouched();
    EXPECT_TRUE(m_app->agent().is_on());
}

TEST_F(UpdateTest, InstallFailuresAreShownAndKeepTheAppAndTheAgent) {
    const auto other = m_temp.path() / "other";
    testing::write_file(other, "some other release");
    const std::string signature = sign_for(m_release, "0.8.0");
    struct Case {
        const char* name;
        json manifest; // a sequence: the check's answer, then the install's
        std::string error;
    };
    // withdrawn and manifest gone serve the offer to the check, then 204 or 500 to the install's
    // own fetch; the others serve one manifest, so the install fetches the same offer and fails at
    // the download or at signature checking.
    const std::vector<Case> cases = {
        {"withdrawn",
         {{"sequence",
           json::array({offer("0.8.0", "{{origin}}/download", signature), {{"status", 204}}})}},
         "Zolvane is up to date."},
        {"manifest gone",
         {{"sequence",
           json::array({offer("0.8.0", "{{origin}}/download", signature), {{"status", 500}}})}},
         "Could not fetch a valid release JSON from the remote"},
        {"download gone", offer("0.8.0", "{{origin}}/gone", signature),
         "The update could not be installed: Download request failed with status: 404"},
        {"signature of another file",
         offer("0.8.0", "{{origin}}/download", sign_for(other, "0.8.0")),
         "The update could not be installed: The signature verification failed"},
        {"signed for another version",
         offer("0.8.0", "{{origin}}/download", sign_for(m_release, "0.8.1")),
         "The update could not be installed: The update was signed for version 0.8.1 but the "
         "update endpoint announced version 0.8.0. The endpoint response may have been tampered "
         "with to force installing a different release."},
    };
    // /download is shared by all cases; the download gone case points at /gone, which no route
    // serves.
    json routes = {{"/download", {{"body_file", m_release.string()}}}};
    for (std::size_t i = 0; i < cases.size(); ++i)
        routes["/" + std::to_string(i) + "/latest.json"] = cases[i].manifest;
    serve(routes);
    use_manifest("/0/latest.json");
    start();
    m_app->agent().start("https://127.0.0.1:9");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        use_manifest("/" + std::to_string(i) + "/latest.json");
        handle_menu_event(*m_app, "update");
        GtkMessageDialog* offer_box = wait_for_box();
        ASSERT_NE(offer_box, nullptr);
        ASSERT_EQ(describe(offer_box).title, "Update Zolvane");
        choose(offer_box, "Install");

        GtkMessageDialog* error_box = wait_for_box();
        ASSERT_NE(error_box, nullptr);
        expect_box(describe(error_box), {GTK_MESSAGE_ERROR, "Zolvane", c.error, {"OK"}});
        choose(error_box, "OK");
        expect_app_untouched();
        // After each failure the agent is still on, so it is stopped only once an install has
        // succeeded.
        EXPECT_TRUE(m_app->agent().is_on());
        // The install looked again without storing what it found.
        EXPECT_EQ(m_app->update.copy(), std::optional<std::string>("0.8.0"));
    }
}

TEST_F(UpdateTest, RestartThatCannotStartTheNewReleaseIsShown) {
    // Without an execute bit the installed release cannot be started.
    chmod(m_app_file.c_str(), 0644);
    serve({{"/desktop/latest.json",
            offer("0.8.0", "{{origin}}/download", sign_for(m_release, "0.8.0"))},
           {"/download", {{"body_file", m_release.string()}}}});
    use_manifest("/desktop/latest.json");
    UpdateOptions options = update_options();
    // Replaces the recording hook with restart_app, so the restart really tries to run the
    // installed file and fails on the missing execute bit.
    options.restart = &restart_app;
    set_update_options(options);
    start();
    m_app->agent().start("https://127.0.0.1:9");

    handle_menu_event(*m_app, "update");
    GtkMessageDialog* offer_box = wait_for_box();
    ASSERT_NE(offer_box, nullptr);
    choose(offer_box, "Install");
    GtkMessageDialog* error_box = wait_for_box();
    ASSERT_NE(error_box, nullptr);
    expect_box(describe(error_box),
               {GTK_MESSAGE_ERROR,
                "Zolvane",
                "could not start " + m_app_file.string() + ": Permission denied (os error 13)",
                {"OK"}});
    // The new bytes stay in place even though starting them failed.
    EXPECT_EQ(testing::read_file(m_app_file), new_app);
    // The install had succeeded: the agent was stopped for the restart.
    EXPECT_FALSE(m_app->agent().is_on());
}

} // namespace
} // namespace zolvane::test
