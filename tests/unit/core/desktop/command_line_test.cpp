/*
 * Checks read_command_line, which turns the desktop app's arguments into an action, a hidden flag,
 * an optional desktop action and warnings for whatever it ignores. Also covers the round trip
 * between desktop actions and their names, and the version and usage texts. Each table row is
 * checked field by field, with the arguments printed on failure.
 */
#include "core/desktop/command_line.hpp"
#include "core/updates/app_version.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace zolvane {
namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    bool hidden;
    std::vector<std::string> warnings;
};

TEST(CommandLineTest, SwitchesAndWords) {
    // Help wins when both --help and --version are given. --hidden=1 is not read as --hidden: it
    // warns, and hidden stays false.
    const Case cases[] = {
        {{}, Action::run, false, {}},
        {{"--hidden"}, Action::run, true, {}},
        {{"--version"}, Action::version, false, {}},
        {{"--help"}, Action::help, false, {}},
        {{"-h"}, Action::help, false, {}},
        {{"--help", "--version"}, Action::help, false, {}},
        // An unknown switch is named and ignored; the rest still counts.
        {{"--version", "--bogus"},
         Action::version,
         false,
         {"zolvane-desktop: unknown option '--bogus' (ignored)"}},
        {{"-x", "--hidden"}, Action::run, true, {"zolvane-desktop: unknown option '-x' (ignored)"}},
        {{"--hidden=1", "--bogus"},
         Action::run,
         false,
         {"zolvane-desktop: unknown option '--hidden=1' (ignored)",
          "zolvane-desktop: unknown option '--bogus' (ignored)"}},
        // Words are for the hand-over; "--" ends the switches.
        {{"some", "words"}, Action::run, false, {}},
        {{"--", "--bogus"}, Action::run, false, {}},
        {{"-"}, Action::run, false, {}},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the joined arguments label each failure.
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        const CommandLine line = read_command_line(c.args);
        EXPECT_EQ(line.action, c.action) << joined;
        EXPECT_EQ(line.hidden, c.hidden) << joined;
        EXPECT_EQ(line.warnings, c.warnings) << joined;
    }
}

TEST(CommandLineTest, DesktopActions) {
    // An unknown action is named and ignored, like an unknown switch: the start goes on.
    const std::tuple<std::vector<std::string>, std::optional<DesktopAction>,
                     std::vector<std::string>>
        cases[] = {
            {{"--action=settings"}, DesktopAction::settings, {}},
            {{"--action=check-updates"}, DesktopAction::check_updates, {}},
            {{"--hidden", "--action=quit"}, DesktopAction::quit, {}},
            {{"--action=Quit"}, std::nullopt, {"zolvane-desktop: unknown action 'Quit' (ignored)"}},
            {{"--action="}, std::nullopt, {"zolvane-desktop: unknown action '' (ignored)"}},
            {{"--action", "quit"},
             std::nullopt,
             {"zolvane-desktop: unknown option '--action' (ignored)"}},
        };
    // An action switch never changes the main action, which stays run. Names are case-sensitive
    // and an empty name warns. The value must follow an equals sign, since a separate --action is
    // an unknown option.
    for (const auto& [args, desktop_action, warnings] : cases) {
        const CommandLine line = read_command_line(args);
        EXPECT_EQ(line.action, Action::run) << args.back();
        EXPECT_EQ(line.desktop_action, desktop_action) << args.back();
        EXPECT_EQ(line.warnings, warnings) << args.back();
    }
    // Each desktop action must survive the trip to its name and back.
    for (auto each : {DesktopAction::settings, DesktopAction::check_updates, DesktopAction::quit})
        EXPECT_EQ(desktop_action_from_name(desktop_action_name(each)), each);
}

TEST(CommandLineTest, VersionAndUsageTexts) {
    EXPECT_EQ(version_text(), std::string("zolvane-desktop ") + app_version);
    const std::string usage = usage_text();
    EXPECT_TRUE(usage.starts_with("Usage: zolvane-desktop ")) << usage;
    // Only the presence of each option is checked, not the layout of the text.
    for (const char* option : {"--hidden", "--action=ACTION", "--version", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
} // namespace zolvane
