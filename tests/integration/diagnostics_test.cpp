// Diagnostics: our own log in the state folder, and "Copy diagnostics", which shows its text
// on the settings page before it puts exactly that text on the clipboard.
#include "agent/tool_locations.hpp"
#include "core/updates/app_version.hpp"
#include "desktop_fixture.hpp"
#include "lib/window/main_window.hpp"

#include <fmt/format.h>

#include <fstream>

namespace zolvane::test {
namespace {

// Adds one helper to DesktopTest for reading values out of the content view's page.
class DiagnosticsTest : public DesktopTest {
protected:
    // Wraps the expression in a return statement and hands back only the "value" field of
    // script()'s reply, so callers can compare it directly against true, false or a string.
    nlohmann::ordered_json page(const std::string& expression) {
        return script(content(), "return " + expression + ";")["value"];
    }
};

TEST_F(DiagnosticsTest, CopyDiagnosticsShowsWhatItCopiesAndNoSecrets) {
    // Gives the program a notification service to report on; the expected lines below name it and
    // its capabilities.
    m_service.emplace(m_temp.path() / "notifications.jsonl");
    ASSERT_TRUE(m_service->ready());
    start_on_server();
    // The agent's log, as the tool left it, with an address that carries a secret.
    auto logs = app_log_directory();
    // If there is no log directory, the test stops here instead of creating folders from an empty
    // path.
    ASSERT_TRUE(logs);
    std::filesystem::create_directories(*logs);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the main window opens.
    std::ofstream(*logs / "agent.log")
        << "agent line one\nconnected to https://me:pw@chat.example.org/ws?token=s3cret\n";

    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    // Waits for the end of loading and for the button to exist, so the click below has a target.
    ASSERT_TRUE(wait_until([&] {
        return !webkit_web_view_is_loading(content()) &&
               page("document.getElementById('show-diagnostics') !== null") == true;
    }));
    // The panel starts hidden, so the later wait for hidden == false shows that the click revealed
    // it.
    EXPECT_EQ(page("document.getElementById('diagnostics-panel').hidden"), true);
    script(content(), "document.getElementById('show-diagnostics').click(); return true;");
    ASSERT_TRUE(wait_until(
        [&] { return page("document.getElementById('diagnostics-panel').hidden") == false; }));
    // This text is the reference for both the content checks and the clipboard comparison at the
    // end.
    const std::string shown = page("document.getElementById('diagnostics-text').textContent");

    // Each entry only has to appear somewhere in the shown text. Entries without a trailing
    // newline check just a label whose value varies with the environment. The two indented lines
    // are the agent log quoted with the user info and query removed from its address.
    for (const std::string& expected : {
             fmt::format("Zolvane Desktop: {}\n", app_version),
             fmt::format("WebKitGTK: {}.{}.{}\n", webkit_get_major_version(),
                         webkit_get_minor_version(), webkit_get_micro_version()),
             fmt::format("GTK: {}.{}.{}\n", gtk_get_major_version(), gtk_get_minor_version(),
                         gtk_get_micro_version()),
             fmt::format("GLib: {}.{}.{}\n", glib_major_version, glib_minor_version,
                         glib_micro_version),
             std::string("Session: "),
             std::string("Desktop: "),
             std::string("Scale: 1\n"),
             std::string("Tray host: "),
             std::string("Notification service: stand-in 1 (tests)\n"),
             std::string("Notification capabilities: actions, body\n"),
             std::string("Notifications: on\n"),
             "Server: " + m_server->origin() + "\n",
             std::string("Last reachability: "),
             std::string("Certificate: not pinned\n"),
             std::string("Agent: off\n"),
             std::string("Update channel: https://"),
             std::string("Looking for updates: on\n"),
             std::string("Administrator's locks: none\n"),
             std::string("  agent line one\n"),
             std::string("  connected to https://chat.example.org/ws\n"),
             std::string("Z start: Zolvane Desktop"),
         })
        EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n---\n" << shown;
    // No part of the planted credentials may survive anywhere in the shown text.
    for (const char* secret : {"s3cret", "me:pw", "token="})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret;

    // Copy puts exactly the shown text on the clipboard.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
    // The clipboard was first set to "before", so a match afterwards can only come from this copy.
    script(content(), "document.getElementById('copy-diagnostics').click(); return true;");
    // The status message marks the copy as finished; reading the clipboard earlier could still
    // return "before".
    ASSERT_TRUE(wait_until([&] {
        return page("document.getElementById('diagnostics-status').textContent") ==
               "Copied to the clipboard.";
    }));
    // The call waits in a nested main loop for the text and returns a newly allocated string or
    // null; it is released with g_free below.
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(copied, nullptr);
    // This is full equality, not a substring check: the clipboard must hold exactly what the panel
    // showed.
    EXPECT_EQ(std::string(copied), shown);
    g_free(copied);
}

TEST_F(DiagnosticsTest, TheLogIsInTheStateFolderOneTimedLineEach) {
    start_on_server();
    // A download of another origin is refused, and the log says so without the query.
    webkit_web_view_download_uri(content(), "http://127.0.0.1:9/file.bin?key=s3cret");
    // The refused address points at another origin than the server's, and its query carries a
    // secret; the log is expected under the temp folder's state/zolvane-desktop.
    const auto file = m_temp.path() / "state" / "zolvane-desktop" / "zolvane-desktop.log";
    // The refusal reaches the file at some later point, so the test polls it and prints the whole
    // log on timeout.
    ASSERT_TRUE(wait_until([&] {
        return read_file(file).find("download refused") != std::string::npos;
    })) << read_file(file);
    const std::string log = read_file(file);
    // The logged address ends before '?', and the leading "Z " is the tail of the line's
    // timestamp.
    EXPECT_NE(log.find("Z download refused (not the server's): http://127.0.0.1:9/file.bin\n"),
              std::string::npos)
        << log;
    // The secret must be absent from the whole file, not just from the refusal line.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    std::istringstream lines(log);
    // Each line starts with a timestamp laid out as YYYY-MM-DDTHH:MM:SS.mmmZ followed by a space.
    // That puts '-' at index 4, 'T' at 10 and "Z " at 23–24, so a line is at least 25 characters.
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GE(line.size(), 25u) << line;
        EXPECT_EQ(line[4], '-') << line;
        EXPECT_EQ(line.substr(10, 1), "T") << line;
        EXPECT_EQ(line.substr(23, 2), "Z ") << line;
    }
    // The startup line is found by its text after the timestamp.
    EXPECT_NE(log.find(" start: Zolvane Desktop"), std::string::npos) << log;
}

} // namespace
} // namespace zolvane::test
