// The first-run page's project folders: the tool's answers shown, the changes it is asked to
// make, and its failures reported as "remote-error".
#include "agent_app_fixture.hpp"
#include "lib/agent/project_folders.hpp"
#include "lib/window/main_window.hpp"

#include <cstdlib>

namespace zolvane::test {
namespace {

// Builds one JSON line shaped like the tool's answer on stdout, with "enabled" always true and
// "restart_needed" false unless asked; the trailing newline ends the line. For example,
// answer_line({"/srv/one"}, "edit", true) gives an object whose "roots" is ["/srv/one"],
// "max_mode" is "edit" and "terminal" is true.
std::string answer_line(const std::vector<std::string>& roots, const char* mode, bool terminal,
                        bool restart_needed = false) {
    return nlohmann::json{{"enabled", true},
                          {"roots", roots},
                          {"max_mode", mode},
                          {"terminal", terminal},
                          {"restart_needed", restart_needed}}
               .dump() +
           "\n";
}

// Each test links the fake tool to a local HTTP server, decides what the tool prints with behave()
// before the action that runs it, and then reads run counts with count() and the page's state
// through scripts.
class FolderTest : public AgentAppTest {
protected:
    // The order matters: the origin must exist before the tool is linked to it, and the first
    // answer is set before start() so the tool's first run already prints it.
    void start_on_first_run_page(const std::string& answer) {
        m_origin = m_server.url("");
        m_tool->link(m_origin);
        m_tool->behave({{"REMOTE_STDOUT", answer}});
        start(settings_for(m_origin));
        show_first_run_page();
    }

    // The folder rows the page shows.
    std::vector<std::string> shown_folders() {
        // Titles are read rather than the row text; the page sets each row's title.
        auto value = script(content(), "return Array.from(document.querySelectorAll("
                                       "'#folders .path'), (e) => e.title);")["value"];
        // Gives an empty list when the script does not return an array, so wait_until callers keep
        // polling instead of throwing from get().
        return value.is_array() ? value.get<std::vector<std::string>>()
                                : std::vector<std::string>{};
    }

    // Waits for a run with these arguments beyond the `before` count.
    bool wait_for_run(const std::string& args, int before = 0) {
        // Counts add up over the whole test, so with the default `before` of 0 any earlier run
        // with these arguments already satisfies the wait; pass the earlier count to wait for a
        // new run.
        return wait_until([&] { return m_tool->count(args) > before; });
    }

    void click(const std::string& selector) {
        // The selector goes through JSON so that any quotes in it become a valid JS string
        // literal.
        script(content(), "document.querySelector(" + nlohmann::json(selector).dump() +
                              ").click(); return true;");
    }

    // Serves the fixtures' http folder; m_origin is its root URL, set when the test starts.
    HttpServer m_server{fixtures_dir() / "http"};
    std::string m_origin;
};

GtkWidget* wait_for_chooser() {
    GtkWidget* chooser = nullptr;
    // The assignment inside the predicate keeps the dialog found on the last poll; on timeout the
    // result stays nullptr, which callers check with ASSERT_NE.
    wait_until([&] { return (chooser = find_dialog(folder_chooser_title)) != nullptr; });
    return chooser;
}

TEST_F(FolderTest, TheSectionAddsRemovesAndChangesThroughTheTool) {
    start_on_first_run_page(answer_line({"/srv/one"}, "edit", true));
    ASSERT_TRUE(
        wait_until([&] { return shown_folders() == std::vector<std::string>{"/srv/one"}; }));
    EXPECT_EQ(script(content(), "return document.getElementById('max-mode').value;")["value"],
              "edit");
    EXPECT_EQ(script(content(), "return document.getElementById('terminal').checked;")["value"],
              true);

    // Add: the chooser opens, the chosen folder goes to the tool, the answer is shown.
    const auto project = m_temp.path() / "project one";
    // The folder must exist for the chooser to select it.
    std::filesystem::create_directories(project);
    // The next answer is set before the click so the run that the add starts returns both roots.
    m_tool->behave({{"REMOTE_STDOUT", answer_line({"/srv/one", project.string()}, "edit", true)}});
    click("#add-folder");
    GtkWidget* chooser = wait_for_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), project.c_str()));
    // The chooser applies the new folder asynchronously, so this polls get_filename until it
    // reports the project; the returned string is freed on every poll, and a null result counts as
    // not ready.
    ASSERT_TRUE(wait_until([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool ready = chosen && project == chosen;
        g_free(chosen);
        return ready;
    }));
    // Only an accepted response passes the chosen folder on to the tool.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    const std::string add = "remote add " + project.string() + " --json";
    ASSERT_TRUE(wait_for_run(add));
    EXPECT_TRUE(wait_until([&] {
        return shown_folders() == std::vector<std::string>{"/srv/one", project.string()};
    }));

    // Cancelled: nothing is added (seen once the next change has run).
    click("#add-folder");
    chooser = wait_for_chooser();
    ASSERT_NE(chooser, nullptr);
    // Nothing can be observed yet; the count(add) check after the removal proves the cancel
    // started no run.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);

    // Remove through the row's button.
    m_tool->behave({{"REMOTE_STDOUT", answer_line({project.string()}, "edit", true)}});
    // The first row's button, which is /srv/one.
    click("#folders li button");
    ASSERT_TRUE(wait_for_run("remote remove /srv/one --json"));
    EXPECT_TRUE(wait_until([&] { return shown_folders() == std::vector<std::string>{project}; }));
    EXPECT_EQ(m_tool->count(add), 1) << "the cancelled chooser added nothing";

    // Mode and terminal through their controls.
    // Each answer keeps the checkbox as it is until it is clicked: a status arriving in between
    // re-renders the page from the answer.
    m_tool->behave({{"REMOTE_STDOUT", answer_line({project.string()}, "auto", true)}});
    // Setting the value alone fires no event; the dispatched change is what makes the page ask the
    // tool.
    script(content(), "const s = document.getElementById('max-mode'); s.value = 'auto';"
                      " s.dispatchEvent(new Event('change')); return true;");
    ASSERT_TRUE(wait_for_run("remote mode auto --json"));
    m_tool->behave({{"REMOTE_STDOUT", answer_line({project.string()}, "auto", false)}});
    script(content(), "const c = document.getElementById('terminal'); c.click(); return true;");
    ASSERT_TRUE(wait_for_run("remote terminal off --json"));
    EXPECT_TRUE(wait_until([&] {
        // The app keeps the last answer as an optional; both fields must reflect the last two
        // runs.
        auto remote = m_app->remote.copy();
        return remote && remote->max_mode == "auto" && !remote->terminal;
    }));

    // Mode names are checked case by case and the empty name is refused; a number fails earlier,
    // at argument decoding, with the decoder's own message.
    const struct {
        const char* args;
        const char* error;
    } refused[] = {
        {"{mode: 'Auto'}", "no such mode: Auto"},
        {"{mode: ''}", "no such mode: "},
        {"{mode: 1}", "invalid args `mode` for command `remote_mode`: invalid type: number `1`, "
                      "expected a string"},
    };
    for (const auto& test : refused)
        EXPECT_EQ(invoke(content(), "remote_mode", test.args)["error"], test.error) << test.args;
    // A valid call after the refusals still runs the tool, and the two count checks below show the
    // refused modes never did.
    auto on = invoke(content(), "remote_terminal", "{on: true}");
    EXPECT_TRUE(on["ok"].get<bool>()) << on.dump();
    ASSERT_TRUE(wait_for_run("remote terminal on --json"));
    EXPECT_EQ(m_tool->count("remote mode Auto --json"), 0);
    EXPECT_EQ(m_tool->count("remote mode  --json"), 0);
}

TEST_F(FolderTest, AFolderWithANulIsRefusedAndTheToolNotRun) {
    start_on_first_run_page(answer_line({"/a"}, "edit", false));
    ASSERT_TRUE(wait_until([&] { return shown_folders() == std::vector<std::string>{"/a"}; }));
    // The count is taken first so the check below needs exactly one further run.
    const int runs = m_tool->count("remote remove /a --json");
    auto answer = invoke(content(), "remote_remove", "{dir: '/a\\u0000/b'}");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "An argument for the tool contains a NUL character.");
    // A removal that follows runs; the refused one never reached the tool.
    ASSERT_TRUE(invoke(content(), "remote_remove", "{dir: '/a'}")["ok"].get<bool>());
    EXPECT_TRUE(wait_until([&] { return m_tool->count("remote remove /a --json") == runs + 1; }));
    // Checked again after the wait to catch a second run that arrived late.
    EXPECT_EQ(m_tool->count("remote remove /a --json"), runs + 1);
}

TEST_F(FolderTest, FailedChangesArriveAsRemoteErrorAndKeepTheLastAnswer) {
    start_on_first_run_page(answer_line({"/srv/one"}, "edit", false));
    ASSERT_TRUE(
        wait_until([&] { return shown_folders() == std::vector<std::string>{"/srv/one"}; }));
    const auto cached = m_app->remote.copy();
    // Runs after the page's own listener: what the page shows right then. (A status that
    // arrives later clears it again.)
    script(content(), "window.errors = []; window.zolvane.listen('remote-error', (e) => {"
                      " const shown = document.getElementById('folders-status');"
                      " window.errors.push({payload: e, text: shown.textContent,"
                      " warning: shown.classList.contains('is-error')}); }); return true;");

    // The first case drops the repeated "zolvane: " prefixes from stderr; the second has no stderr
    // and so names the command and exit status; the third prints output that does not parse as an
    // answer.
    const struct {
        std::vector<std::pair<std::string, std::string>> behaviour;
        const char* error;
    } cases[] = {
        {{{"REMOTE_STDERR", "zolvane: zolvane: nope\n"}, {"REMOTE_EXIT", "1"}}, "nope"},
        {{{"REMOTE_EXIT", "1"}}, "zolvane remote remove /p failed (exit status: 1)"},
        {{{"REMOTE_STDOUT", "not an answer\n"}},
         "zolvane remote gave no answer this version of the app understands — is the bundled "
         "Zolvane CLI too old?"},
    };
    int seen = 0;
    for (const auto& test : cases) {
        m_tool->behave(test.behaviour);
        auto answer = invoke(content(), "remote_remove", "{dir: '/p'}");
        // The call itself succeeds even when the tool fails; the failure arrives later as a
        // "remote-error" event.
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
        ++seen;
        // `seen` moves up by one per case, so each wait is for this case's event only.
        ASSERT_TRUE(wait_until(
            [&] { return script(content(), "return window.errors.length;")["value"] == seen; }));
        const auto error = script(content(), "return window.errors.at(-1);")["value"];
        EXPECT_EQ(error["payload"], test.error);
        EXPECT_EQ(error["text"], test.error);
        EXPECT_EQ(error["warning"], true);
        EXPECT_EQ(m_app->remote.copy(), cached) << "the last answer stays";
    }

    // A refresh that fails forgets the answer: the page hides the section.
    m_tool->behave({{"REMOTE_EXIT", "3"}});
    ASSERT_TRUE(invoke(content(), "remote_refresh", "{}")["ok"].get<bool>());
    EXPECT_TRUE(wait_until([&] { return !m_app->remote.copy().has_value(); }));
    EXPECT_TRUE(wait_until([&] {
        return script(content(),
                      "return document.getElementById('folders-section').hidden;")["value"] == true;
    }));
}

TEST_F(FolderTest, AnAnswerAskingForARestartRestartsOnlyARunningAgent) {
    start_on_first_run_page(answer_line({"/srv/one"}, "edit", false));
    // Keeps the status events that the page receives, so statuses() can read them later.
    record_statuses(content());
    // Agent off: nothing starts. The change reports status after deciding about the restart.
    m_tool->behave({{"REMOTE_STDOUT", answer_line({"/srv/one"}, "edit", true, true)}});
    ASSERT_TRUE(invoke(content(), "remote_terminal", "{on: true}")["ok"].get<bool>());
    // Once this status is seen, the restart decision has already been made, so checking is_on
    // below is meaningful.
    ASSERT_TRUE(wait_until([&] {
        for (const auto& record : statuses(content()))
            if (record["remote"].is_object() && record["remote"]["restart_needed"] == true)
                return true;
        return false;
    }));
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_EQ(m_tool->count("service run"), 0);

    ASSERT_TRUE(invoke(content(), "set_agent", "{on: true}")["ok"].get<bool>());
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    // The pid of the running agent is kept to show later that this process was stopped.
    const auto first = running_service_run();
    ASSERT_TRUE(first.has_value());
    // The behaviour set above still answers with restart_needed true, so this change with the
    // agent on makes a second "service run".
    ASSERT_TRUE(invoke(content(), "remote_terminal", "{on: false}")["ok"].get<bool>());
    ASSERT_TRUE(wait_until([&] { return m_tool->count("service run") == 2; }));
    EXPECT_TRUE(wait_for_state(AgentState::running()));
    // The earlier agent is gone while the new one runs, so the restart stopped it rather than
    // starting another beside it.
    EXPECT_FALSE(process_exists(first->pid)) << "the earlier agent was stopped first";
    EXPECT_TRUE(m_app->agent().is_on());
}

TEST_F(FolderTest, FirstRunPageWithFolders) {
    start_on_first_run_page(
        answer_line({"/home/user/projects/website", "/home/user/src/a-very-long-folder-name/"
                                                    "that-does-not-fit/in-its-row/at-all"},
                    "auto", true));
    ASSERT_TRUE(invoke(content(), "set_agent", "{on: true}")["ok"].get<bool>());
    ASSERT_TRUE(wait_for_state(AgentState::running()));
    ASSERT_TRUE(wait_until([&] { return shown_folders().size() == 2; }));
    EXPECT_TRUE(wait_until([&] {
        return text_of(content(), "agent-status") ==
               "The agent is running: agent chats can use this computer.";
    }));
    EXPECT_EQ(text_of(content(), "toggle"), "Stop the agent");
    EXPECT_EQ(text_of(content(), "link"), "Link again");
    EXPECT_EQ(script(content(), "return document.getElementById('max-mode').value;")["value"],
              "auto");
    // Set ZOLVANE_TEST_SCREENSHOT to a file name to keep a picture of the screen (with
    // WEBKIT_DISABLE_COMPOSITING_MODE=1: under Xvfb the composited view may show a stale page).
    if (const char* shot = std::getenv("ZOLVANE_TEST_SCREENSHOT")) {
        // An always-false predicate turns wait_until into a 500 ms pause that keeps the loop
        // running; its result is ignored.
        wait_until([] { return false; }, std::chrono::milliseconds(500)); // let the page paint
        // ImageMagick's import captures the root window; the file name is wrapped in single quotes
        // for the shell.
        const std::string command = "import -window root '" + std::string(shot) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

} // namespace
} // namespace zolvane::test
