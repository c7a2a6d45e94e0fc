/*
 * Reads the program's switches into a CommandLine, maps launcher action names to DesktopAction and
 * back, and builds the version and usage texts. read_command_line walks the arguments once, from
 * the first until "--". It skips words that are not switches, records recognised switches, and
 * turns every unrecognised switch into a warning instead of an error.
 */
#include "core/desktop/command_line.hpp"

#include "core/desktop/app_info.hpp"
#include "core/updates/app_version.hpp"

#include <fmt/format.h>

namespace zolvane {

namespace {

constexpr std::string_view action_switch = "--action=";

} // namespace

std::optional<DesktopAction> desktop_action_from_name(std::string_view name) {
    // Names come only from desktop_action_name, so each enumerator must be listed here to be found
    // by name.
    for (auto action : {DesktopAction::settings, DesktopAction::check_updates, DesktopAction::quit})
        if (desktop_action_name(action) == name)
            return action;
    return std::nullopt;
}

std::string_view desktop_action_name(DesktopAction action) {
    switch (action) {
    case DesktopAction::settings:
        return "settings";
    case DesktopAction::check_updates:
        return "check-updates";
    case DesktopAction::quit:
        return "quit";
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            break;
        // Plain words and a lone "-" are not switches.
        if (arg.empty() || arg.front() != '-' || arg == "-")
            continue;
        if (arg == "--hidden") {
            line.hidden = true;
        } else if (arg.starts_with(action_switch)) {
            const auto name = std::string_view(arg).substr(action_switch.size());
            // A later --action replaces an earlier one; an unknown name clears it, so
            // "--action=quit --action=x" leaves no action and one warning.
            line.desktop_action = desktop_action_from_name(name);
            if (!line.desktop_action)
                line.warnings.push_back(
                    fmt::format("{}: unknown action '{}' (ignored)", package_name, name));
        } else if (arg == "--version") {
            // The first of --version and --help wins.
            if (line.action == CommandLine::Action::run)
                line.action = CommandLine::Action::version;
        } else if (arg == "--help" || arg == "-h") {
            // "-h" is the same as --help; only the default run is replaced, so an earlier
            // --version stays.
            if (line.action == CommandLine::Action::run)
                line.action = CommandLine::Action::help;
        } else {
            // Every other dash word lands here, including "-x" and "--hidden=yes".
            line.warnings.push_back(
                fmt::format("{}: unknown option '{}' (ignored)", package_name, arg));
        }
    }
    // Warnings are in the order of the arguments.
    return line;
}

std::string version_text() {
    return fmt::format("{} {}", package_name, app_version);
}

// The only placeholder is the package name on the first line; the option texts are fixed.
std::string usage_text() {
    return fmt::format("Usage: {} [--hidden | --action=ACTION | --version | --help]\n"
                       "\n"
                       "  --hidden         start in the tray without showing the window\n"
                       "  --action=ACTION  have the running program do ACTION: settings,\n"
                       "                   check-updates or quit\n"
                       "  --version        print the version and exit\n"
                       "  --help           print this help and exit\n",
                       package_name);
}

} // namespace zolvane
