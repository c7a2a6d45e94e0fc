/*
 * Points external runs of a scripted tool at per-test files and inspects the test process for
 * leftover child processes and dialogs. ToolStandIn's constructor exports the program path and two
 * file paths into this process's environment, so any child started later inherits them, then
 * writes an empty control file. behave() later replaces that file as shell-quoted assignments, and
 * runs(), last_run() and count() each reread the calls file from scratch, so every query sees runs
 * made since the last one. link() writes a JSON record under XDG_CONFIG_HOME. The free helpers
 * read /proc, send signal 0, or walk GTK's toplevel list, and share no state.
 */
#include "tool_stand_in.hpp"

#include "harness.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zolvane::test {

namespace {

// Wraps text in single quotes so a shell takes it literally; each embedded quote becomes '\''
// (close, escaped quote, reopen). Example: it's gives 'it'\''s', and empty text gives ''.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

ToolStandIn::ToolStandIn(const std::filesystem::path& dir)
    : m_control(dir / "tool-control"), m_calls(dir / "tool-calls") {
    // The final 1 overwrites any earlier value, so a new instance redirects every later child to
    // its own files.
    setenv("ZOLVANE_DESKTOP_CLI", program().c_str(), 1);
    setenv("ZOLVANE_FAKE_CONTROL", m_control.c_str(), 1);
    setenv("ZOLVANE_FAKE_CALLS", m_calls.c_str(), 1);
    // An empty control file exists from the start, so a run before any behave() call finds no
    // settings rather than no file.
    behave({});
}

std::filesystem::path ToolStandIn::program() {
    return fixtures_dir().parent_path() / "fixtures" / "zolvane";
}

void ToolStandIn::behave(const std::vector<std::pair<std::string, std::string>>& settings) const {
    // Written whole and renamed, so a run never reads half a file.
    const auto temporary = m_control.string() + ".new";
    {
        // trunc discards a leftover .new from an interrupted write; the inner scope closes and
        // flushes the stream before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [name, value] : settings)
            out << "ZOLVANE_FAKE_" << name << "=" << shell_quoted(value) << "\n";
    }
    std::filesystem::rename(temporary, m_control);
}

std::vector<ToolRun> ToolStandIn::runs() const {
    std::vector<ToolRun> runs;
    // Each line has the form "<pid> <args>"; the returned vector is a snapshot of the file at the
    // moment of reading.
    std::istringstream lines(read_file(m_calls));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first blank only, so args may hold blanks: "42 --open x" gives pid 42 and
        // args "--open x". Lines with no blank, such as an empty one, are skipped; atoi gives 0
        // for a non-numeric pid.
        const auto blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        runs.push_back({std::atoi(line.substr(0, blank).c_str()), line.substr(blank + 1)});
    }
    return runs;
}

std::optional<ToolRun> ToolStandIn::last_run(const std::string& args) const {
    std::optional<ToolRun> found;
    // Assigns on every exact match, so the latest matching run in file order wins.
    for (auto& run : runs())
        if (run.args == args)
            found = run;
    return found;
}

int ToolStandIn::count(const std::string& args) const {
    int count = 0;
    for (const auto& run : runs())
        count += run.args == args;
    return count;
}

void ToolStandIn::link(const std::string& server) const {
    // An unset XDG_CONFIG_HOME leaves an empty base, so the record would go to a relative
    // "zolvane" directory under the working directory.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const auto dir = std::filesystem::path(config ? config : "") / "zolvane";
    std::filesystem::create_directories(dir);
    nlohmann::json record{{"instances", {{"test", {{"base_url", server}}}}}};
    // The file ends up holding {"instances":{"test":{"base_url":server}}}, written and closed
    // within this statement.
    std::ofstream(dir / "zolvane.json", std::ios::trunc) << record.dump();
}

bool process_exists(int pid) {
    // Signal 0 only checks for existence. EPERM means the process exists but cannot be signalled,
    // so only ESRCH counts as gone; a zombie still has an entry and answers true.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

std::vector<int> zombie_children() {
    std::vector<int> zombies;
    const int self = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto stat = read_file(entry.path() / "stat");
        // "pid (name) state ppid …"; the name may hold blanks and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Reading from after the last ')' leaves " state ppid …", so a name that itself contains
        // ") Z" cannot shift the fields.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // parent == self keeps only direct children of this process; the directory name is the
        // pid.
        if (state == 'Z' && parent == self)
            zombies.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return zombies;
}

GtkWidget* find_dialog(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        const char* name = gtk_window_get_title(GTK_WINDOW(widget));
        // The null check on name comes before the comparison; among several visible dialogs with
        // the same title the last in list order is returned.
        if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) && name && title == name)
            found = widget;
    }
    // Frees only the list, which does not own the windows, so found stays usable.
    g_list_free(toplevels);
    return found;
}

std::string message_text(GtkWidget* dialog) {
    gchar* text = nullptr;
    // The string property comes back as a newly allocated copy, freed once copied; a NULL text
    // reads as empty.
    g_object_get(dialog, "text", &text, nullptr);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

} // namespace zolvane::test
