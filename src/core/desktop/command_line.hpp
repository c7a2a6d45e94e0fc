#pragma once
// The program's few command-line switches, read before anything else starts.

#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

struct CommandLine {
    enum class Action { run, version, help, refuse };
    Action action = Action::run;
    bool hidden = false; // run: create the window but do not show it
    std::string error;   // refuse: the one-line reason
};

// Reads the arguments after the program name. Words that are not switches are left to the
// single-instance hand-over, as before; "--" ends the switches.
CommandLine read_command_line(const std::vector<std::string>& args);

// "zolvane-desktop 0.7.1"
std::string version_text();
// The short usage, ending in a line feed.
std::string usage_text();

} // namespace zolvane
