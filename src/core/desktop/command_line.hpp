#pragma once
// The program's few command-line switches, read before anything else starts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

// What the launcher's own menu (the desktop file's actions) asks of the program.
enum class DesktopAction { settings, check_updates, quit };
// "settings", "check-updates", "quit"; none for any other name.
std::optional<DesktopAction> desktop_action_from_name(std::string_view name);
std::string_view desktop_action_name(DesktopAction action);

struct CommandLine {
    enum class Action { run, version, help };
    Action action = Action::run;
    bool hidden = false; // run: create the window but do not show it
    // run: "--action=NAME", done by the running instance (or by this one once it has started)
    std::optional<DesktopAction> desktop_action;
    std::vector<std::string> warnings; // one line for each switch we do not know, which is ignored
};

// Reads the arguments after the program name. Words that are not switches are left to the
// single-instance hand-over, as before; "--" ends the switches. An unknown switch does not stop
// the start (a launcher or an older autostart entry may pass one): it is named in a warning.
CommandLine read_command_line(const std::vector<std::string>& args);

// "zolvane-desktop 0.7.1"
std::string version_text();
// The short usage, ending in a line feed.
std::string usage_text();

} // namespace zolvane
