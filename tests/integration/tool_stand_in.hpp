#pragma once
// The scripted stand-in for the `zolvane` tool (tests/fixtures/zolvane), selected through
// ZOLVANE_DESKTOP_CLI and steered through its control file, with the record of its runs.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolvane::test {

struct ToolRun {
    int pid = 0;
    std::string args; // the arguments joined by blanks
};

class ToolStandIn {
public:
    // Points this process's environment at the stand-in, with its files under `dir`. Call
    // after the application fixture has set HOME and the XDG directories.
    explicit ToolStandIn(const std::filesystem::path& dir);

    // Replaces the control file: ZOLVANE_FAKE_<name>=<value> for each pair, read by every
    // later run.
    void behave(const std::vector<std::pair<std::string, std::string>>& settings) const;

    // Every run so far, in order.
    std::vector<ToolRun> runs() const;
    // The last run with exactly these arguments.
    std::optional<ToolRun> last_run(const std::string& args) const;
    int count(const std::string& args) const;

    // Writes the tool's own record of a link to `server`.
    void link(const std::string& server) const;

    static std::filesystem::path program();

private:
    std::filesystem::path m_control;
    std::filesystem::path m_calls;
};

// Whether a process with this id still exists (a zombie counts).
bool process_exists(int pid);
// Children of this process that have ended and were never reaped.
std::vector<int> zombie_children();

// The visible dialog with this title, or none.
GtkWidget* find_dialog(const std::string& title);
// The primary text of a message dialog.
std::string message_text(GtkWidget* dialog);

} // namespace zolvane::test
