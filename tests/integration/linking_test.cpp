// Linking this computer: the approval page, the agent afterwards, failures and rejections.
#include "agent_app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"

#include <fstream>

namespace zolvane::test {
namespace {

// Drives the linking flow through the bridge and the tray menu against the fixture's tool, m_tool.
// The title bar starts linking, and the tool's output line with verification_uri_complete sends
// the content view to the approval page. Creating the approval file lets the run finish so the
// agent starts. A table checks the exact text of the error box for each way the login run can
// fail, and the last two tests check refusals without a server and with a tool that cannot start.
// code_line builds the single JSON output line, ending in a newline.
std::string code_line(const std::string& address) {
    return nlohmann::json{{"event", "code"}, {"verification_uri_complete", address}}.dump() + "\n";
}

// Creates the file on the way out, so a waiting stand-in never outlives a failed test.
struct Approval {
    // The path the login run waits for, placed in the fixture's temporary directory.
    std::filesystem::path file;
    // std::ofstream creates or truncates, so the destructor calling give again after the test did
    // just rewrites the same file.
    void give() const { std::ofstream(file) << "yes"; }
    ~Approval() { give(); }
};

bool window_visible() {
    auto* window = main_window();
    // A missing window counts as not visible instead of being dereferenced.
    return window && gtk_widget_get_visible(GTK_WIDGET(window->gtk()));
}

TEST_F(AgentAppTest, LinkShowsTheApprovalPageThenRunsTheAgent) {
    HttpServer server(fixtures_dir() / "http");
    const std::string origin = server.url("");
    const std::string approval = server.url("/plain.html?user_code=WXYZ-1234");
    const Approval approved{m_temp.path() / "approved"};
    // LOGIN_WAIT_FOR names the approval file, so the run holds between its code line and its done
    // line until approved.give() below; REMOTE_STDOUT carries the folder listing whose first root
    // the final status check reads.
    m_tool->behave({
        {"LOGIN_STDOUT", "Open this address to approve\n" + code_line(approval)},
        {"LOGIN_WAIT_FOR", approved.file.string()},
        {"LOGIN_STDOUT_AFTER", "{\"event\":\"done\"}\n"},
        {"REMOTE_STDOUT", R"({"enabled":true,"roots":["/srv/site"],"max_mode":"edit"})"
                          "\n"},
    });
    start(settings_for(origin));
    show_first_run_page();
    record_statuses(titlebar());
    // Hiding the window first lets the test see that the approval page brings it back.
    main_window()->hide();

    // Called from the title bar: the approval page may replace the first-run page before a
    // call from there has its answer.
    auto answer = invoke(titlebar(), "link_computer", "{}");
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_TRUE(answer["value"].is_null());
    // The first call has already marked linking as busy, so the second is refused at once; the
    // single login run counted further down confirms it started nothing.
    auto again = invoke(titlebar(), "link_computer", "{}");
    EXPECT_EQ(again["error"], "Linking is already in progress.");

    ASSERT_TRUE(wait_for_load(content(), approval));
    EXPECT_TRUE(window_visible()) << "the approval page brings the window forward";
    EXPECT_TRUE(m_app->linking.copy());
    EXPECT_EQ(m_app->agent().current_state(), AgentState::off());

    // The user approves: the tool records the link and reports it.
    m_tool->link(origin);
    approved.give();
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    // The view reports the origin with a trailing slash while server.url("") has none, hence the
    // added slash.
    EXPECT_TRUE(wait_until([&] {
        const char* uri = webkit_web_view_get_uri(content());
        return uri && std::string(uri) == origin + "/" && !webkit_web_view_is_loading(content());
    })) << "the window shows the server again";
    EXPECT_TRUE(wait_until([&] {
        return tray_status_label() == "Agent: running" && tray_toggle_label() == "Stop the agent";
    }));
    EXPECT_TRUE(wait_until([&] { return text_of(titlebar(), "agent-text") == "agent running"; }));
    EXPECT_FALSE(m_app->linking.copy());
    EXPECT_TRUE(load_settings(m_app->settings_dir()).agent);
    EXPECT_EQ(m_tool->count("login " + origin + " --json"), 1);
    EXPECT_TRUE(running_service_run().has_value());

    EXPECT_TRUE(wait_until([&] {
        auto records = statuses(titlebar());
        if (records.empty())
            return false;
        // Only the newest status is checked, since earlier ones may come from before the agent was
        // running.
        const auto& last = records.back();
        return last["linked"] == true && last["agent"]["state"] == "running" &&
               last["agent_wanted"] == true && last["remote"]["roots"][0] == "/srv/site";
    }));
}

// One row of the failure table: a label for SCOPED_TRACE, the login behaviour, and the exact text
// expected in the error box.
struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> behaviour;
    const char* message;
};

TEST_F(AgentAppTest, LinkFailuresShowTheirMessageInAnErrorBox) {
    const FailureCase cases[] = {
        {"error output and exit code",
         {{"LOGIN_STDERR", "refused\n"}, {"LOGIN_EXIT", "2"}},
         "refused (exit status: 2)"},
        {"an error after done",
         {{"LOGIN_STDOUT", "{\"event\":\"done\"}\n{\"event\":\"error\",\"message\":\"denied\"}\n"}},
         "denied"},
        {"no output, exit 0", {}, "zolvane login ended without linking (exit status: 0)"},
        {"killed",
         {{"LOGIN_SIGNAL", "KILL"}},
         "zolvane login ended without linking (signal: 9 (SIGKILL))"},
    };
    HttpServer server(fixtures_dir() / "http");
    start(settings_for(server.url("")));
    record_statuses(titlebar());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_tool->behave(test.behaviour);
        // Counting statuses before the attempt lets the wait below detect the one the attempt
        // adds.
        const auto before = statuses(titlebar()).size();
        auto answer = invoke(titlebar(), "link_computer", "{}");
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();

        GtkWidget* dialog = nullptr;
        // The assignment inside the predicate keeps the found dialog for the checks that follow.
        ASSERT_TRUE(wait_until([&] { return (dialog = find_dialog("Zolvane: linking failed")); }));
        EXPECT_EQ(message_text(dialog), test.message);
        EXPECT_TRUE(wait_until([&] { return statuses(titlebar()).size() > before; }))
            << "a status follows the attempt";
        EXPECT_FALSE(m_app->linking.copy());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Waiting for the box to close keeps the next row from finding this row's dialog.
        ASSERT_TRUE(wait_until([] { return !find_dialog("Zolvane: linking failed"); }));
    }
    // After every failed attempt the agent is still off and is not saved as wanted.
    EXPECT_EQ(m_app->agent().current_state(), AgentState::off());
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_FALSE(load_settings(m_app->settings_dir()).agent);
}

TEST_F(AgentAppTest, LinkWithoutAServerIsRefusedOnThePageAndInTheMenu) {
    // start() without settings leaves no server saved, which both refusals need.
    start();
    auto answer = invoke(content(), "link_computer", "{}");
    EXPECT_EQ(answer["error"], "Choose a server first.");

    handle_menu_event(*m_app, "link");
    GtkWidget* dialog = find_dialog("zolvane-desktop");
    // handle_menu_event shows the box before returning, so it is looked up without waiting.
    ASSERT_NE(dialog, nullptr) << "the warning box is shown before the handler returns";
    EXPECT_EQ(message_text(dialog), "Choose a server first.");
    GtkMessageType kind{};
    g_object_get(dialog, "message-type", &kind, nullptr);
    EXPECT_EQ(kind, GTK_MESSAGE_WARNING);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The only recorded run is the folder listing at start-up, so neither refusal reached the
    // tool.
    for (const auto& run : m_tool->runs())
        EXPECT_EQ(run.args, "remote list --json") << "only the start-up folder refresh runs";
}

TEST_F(AgentAppTest, AToolThatCannotStartLeavesLinkingFree) {
    HttpServer server(fixtures_dir() / "http");
    start(settings_for(server.url("")));
    const auto missing = m_temp.path() / "missing-tool";
    // Pointing ZOLVANE_DESKTOP_CLI at a path that does not exist makes the start fail with the
    // ENOENT text that ends the expected message.
    setenv("ZOLVANE_DESKTOP_CLI", missing.c_str(), 1);
    const std::string expected =
        "Could not start " + missing.string() + ": No such file or directory";
    // Two attempts show that a failed start clears the busy flag: the second call gets the same
    // error, not the in-progress refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = invoke(titlebar(), "link_computer", "{}");
        EXPECT_EQ(answer["error"], expected) << "attempt " << attempt;
        EXPECT_FALSE(m_app->linking.copy());
    }
    handle_menu_event(*m_app, "link");
    GtkWidget* dialog = find_dialog("zolvane-desktop");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(message_text(dialog), expected);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

} // namespace
} // namespace zolvane::test
