// Switching the agent on and off: the page command, the menus' toggle, start-up and quitting.
#include "agent_app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/shell.hpp"

namespace zolvane::test {
namespace {

constexpr const char* no_folders_answer = R"({"enabled":false,"roots":[]})"
                                          "\n";
constexpr const char* one_folder_answer = R"({"enabled":true,"roots":["/srv/site"]})"
                                          "\n";

// Empty while the view has no URI, so the comparisons need no null check.
std::string content_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// The agent starts not wanted. Switching it on saves the wish, runs the service, and, with no
// folders listed, moves the content view to the first-run page. Switching it off stops the service
// process and saves the wish as off.
TEST_F(AgentAppTest, SetAgentStartsAndStopsTheAgentWithAStatusForEachChange) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    m_tool->link(origin);
    m_tool->behave({{"REMOTE_STDOUT", no_folders_answer}});
    start(settings_for(origin));
    ASSERT_EQ(content_uri(content()), origin + "/");
    record_statuses(titlebar());

    // The command answers ok with a null value, and the saved settings already hold the wish by
    // then.
    auto on = invoke(titlebar(), "set_agent", "{on: true}");
    ASSERT_TRUE(on["ok"].get<bool>()) << on.dump();
    EXPECT_TRUE(on["value"].is_null());
    EXPECT_TRUE(load_settings(m_app->settings_dir()).agent);
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    EXPECT_TRUE(wait_for_load(content(), first_run_page_uri))
        << "no folder is allowed yet: the first-run page is shown to add one";
    const auto service = running_service_run();
    ASSERT_TRUE(service.has_value());
    EXPECT_TRUE(process_exists(service->pid));
    EXPECT_TRUE(wait_until([&] {
        auto records = statuses(titlebar());
        return !records.empty() && records.back()["agent"]["state"] == "running" &&
               records.back()["remote"]["enabled"] == false;
    }));
    // A running agent without folders must not read as plain "agent running".
    EXPECT_TRUE(wait_until([&] {
        return text_of(titlebar(), "agent-text") == "agent: no folders";
    })) << "a connected agent without folders shows no green light";

    // Counted so the wait below needs a record newer than those seen while on.
    const auto before = statuses(titlebar()).size();
    auto off = invoke(titlebar(), "set_agent", "{on: false}");
    ASSERT_TRUE(off["ok"].get<bool>()) << off.dump();
    // Checked without waiting: the off command returns only once the agent has ended.
    EXPECT_EQ(m_app->agent().current_state(), AgentState::off()) << "stopping waits for the end";
    EXPECT_FALSE(process_exists(service->pid));
    EXPECT_FALSE(load_settings(m_app->settings_dir()).agent);
    EXPECT_TRUE(wait_until([&] {
        auto records = statuses(titlebar());
        return records.size() > before && records.back()["agent"]["state"] == "off" &&
               records.back()["agent_wanted"] == false;
    }));
    EXPECT_TRUE(wait_until([&] {
        return tray_status_label() == "Agent: off" && tray_toggle_label() == "Start the agent";
    }));

    // A string where a boolean belongs is rejected with the argument error, and neither the saved
    // wish nor the agent changes.
    auto wrong = invoke(titlebar(), "set_agent", "{on: 'true'}");
    EXPECT_EQ(wrong["error"], "invalid args `on` for command `set_agent`: invalid type: string "
                              "\"true\", expected a boolean");
    EXPECT_FALSE(load_settings(m_app->settings_dir()).agent);
    EXPECT_FALSE(m_app->agent().is_on());
}

TEST_F(AgentAppTest, AnAgentWithFoldersStaysOnTheServerPage) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    m_tool->link(origin);
    m_tool->behave({{"REMOTE_STDOUT", one_folder_answer}});
    start(settings_for(origin));
    // The count before switching on, so the wait requires a fresh listing after the agent runs.
    const auto lists_before = m_tool->count("remote list --json");
    ASSERT_TRUE(invoke(titlebar(), "set_agent", "{on: true}")["ok"].get<bool>());
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    // The follow-up refresh has run once its answer is cached and reported.
    EXPECT_TRUE(wait_until([&] {
        return m_tool->count("remote list --json") > lists_before &&
               text_of(titlebar(), "agent-text") == "agent running";
    }));
    // With a folder allowed, no first-run page replaces the server's page.
    EXPECT_EQ(content_uri(content()), origin + "/");
}

// start() without settings names no server: the wish is saved, but no service run is ever made.
TEST_F(AgentAppTest, SetAgentWithoutAServerSavesTheWishAndLeavesTheAgentOff) {
    start();
    auto on = invoke(content(), "set_agent", "{on: true}");
    ASSERT_TRUE(on["ok"].get<bool>()) << on.dump();
    EXPECT_TRUE(load_settings(m_app->settings_dir()).agent);
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_EQ(m_app->agent().current_state(), AgentState::off());
    EXPECT_EQ(m_tool->count("service run"), 0);
}

TEST_F(AgentAppTest, UnsavableSettingsRejectSetAgentAndTheToggleShowsAnErrorBox) {
    HttpServer server(fixtures_dir() / "http");
    start(settings_for(server.url("")));
    // A directory where the settings file belongs: the save cannot replace it.
    const auto file = m_app->settings_dir() / "settings.json";
    // The directory is made non-empty, so the save cannot replace it, and the expected message
    // carries the operating system's text for that failure.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "occupied");
    const std::string expected = "could not save the settings: Is a directory (os error 21)";

    auto answer = invoke(titlebar(), "set_agent", "{on: true}");
    EXPECT_EQ(answer["error"], expected);
    EXPECT_FALSE(m_app->agent().is_on()) << "nothing else happens";
    EXPECT_TRUE(m_app->settings.copy().agent) << "the wish is kept in memory";

    // The menu toggle meets the same save failure and reports it in an error dialog, looked up by
    // the program's name.
    handle_menu_event(*m_app, "toggle");
    GtkWidget* dialog = find_dialog("zolvane-desktop");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(message_text(dialog), expected);
    GtkMessageType kind{};
    g_object_get(dialog, "message-type", &kind, nullptr);
    EXPECT_EQ(kind, GTK_MESSAGE_ERROR);
    // Closing the dialog leaves the agent off, and no service run was started.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_EQ(m_tool->count("service run"), 0);
}

// is_on flips as soon as the toggle is handled, while the tray labels update later and are waited
// for. The saved wish follows each flip.
TEST_F(AgentAppTest, TheMenuToggleStartsAndStopsTheAgent) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    m_tool->link(origin);
    m_tool->behave({{"REMOTE_STDOUT", one_folder_answer}});
    start(settings_for(origin));

    handle_menu_event(*m_app, "toggle");
    EXPECT_TRUE(m_app->agent().is_on());
    EXPECT_TRUE(wait_until([&] {
        return tray_status_label() == "Agent: running" && tray_toggle_label() == "Stop the agent";
    }));
    EXPECT_TRUE(load_settings(m_app->settings_dir()).agent);

    handle_menu_event(*m_app, "toggle");
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_TRUE(wait_until([&] {
        return tray_status_label() == "Agent: off" && tray_toggle_label() == "Start the agent";
    }));
    EXPECT_FALSE(load_settings(m_app->settings_dir()).agent);
}

// With the agent wanted in the settings, start-up turns it on at once and fills the remote cache
// from exactly one listing.
TEST_F(AgentAppTest, StartUpRefreshesTheFoldersAndStartsTheWantedAgent) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    m_tool->link(origin);
    m_tool->behave({{"REMOTE_STDOUT", one_folder_answer}});
    start(settings_for(origin, true));
    EXPECT_TRUE(m_app->agent().is_on());
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    EXPECT_TRUE(wait_until([&] { return m_app->remote.copy().has_value(); }));
    EXPECT_EQ(m_app->remote.copy()->roots, std::vector<std::string>{"/srv/site"});
    EXPECT_EQ(m_tool->count("remote list --json"), 1);
    EXPECT_EQ(content_uri(content()), origin + "/") << "start-up shows no first-run page";
}

TEST_F(AgentAppTest, QuitStopsTheAgentAndEndsTheLoopWithStatusZero) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    m_tool->link(origin);
    m_tool->behave({{"REMOTE_STDOUT", one_folder_answer}});
    start(settings_for(origin, true));
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    const auto service = running_service_run();
    ASSERT_TRUE(service.has_value());
    ASSERT_TRUE(process_exists(service->pid));

    // Posted before run() so the quit is handled inside the loop that run() starts, and run() then
    // returns the loop's status.
    platform::post_to_main([this] { handle_menu_event(*m_app, "quit"); });
    const int status = platform::Shell::get().run({}, {});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_EQ(m_app->agent().current_state(), AgentState::off());
    EXPECT_FALSE(process_exists(service->pid)) << "the agent's process is gone and reaped";
    // Every child must have been reaped within five seconds.
    EXPECT_TRUE(wait_until([] { return zombie_children().empty(); }, std::chrono::seconds(5)));
}

} // namespace
} // namespace zolvane::test
