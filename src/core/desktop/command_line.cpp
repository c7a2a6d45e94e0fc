#include "core/desktop/command_line.hpp"

#include "core/desktop/app_info.hpp"
#include "core/updates/app_version.hpp"

#include <fmt/format.h>

namespace zolvane {

CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            break;
        if (arg.empty() || arg.front() != '-' || arg == "-")
            continue;
        if (arg == "--hidden") {
            line.hidden = true;
        } else if (arg == "--version") {
            // The first of --version and --help wins.
            if (line.action == CommandLine::Action::run)
                line.action = CommandLine::Action::version;
        } else if (arg == "--help" || arg == "-h") {
            if (line.action == CommandLine::Action::run)
                line.action = CommandLine::Action::help;
        } else {
            line.warnings.push_back(
                fmt::format("{}: unknown option '{}' (ignored)", package_name, arg));
        }
    }
    return line;
}

std::string version_text() {
    return fmt::format("{} {}", package_name, app_version);
}

std::string usage_text() {
    return fmt::format("Usage: {} [--hidden | --version | --help]\n"
                       "\n"
                       "  --hidden   start in the tray without showing the window\n"
                       "  --version  print the version and exit\n"
                       "  --help     print this help and exit\n",
                       package_name);
}

} // namespace zolvane
