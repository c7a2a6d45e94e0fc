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
    std::string error;
};

TEST(CommandLineTest, SwitchesAndWords) {
    const Case cases[] = {
        {{}, Action::run, false, ""},
        {{"--hidden"}, Action::run, true, ""},
        {{"--version"}, Action::version, false, ""},
        {{"--help"}, Action::help, false, ""},
        {{"-h"}, Action::help, false, ""},
        {{"--help", "--version"}, Action::help, false, ""},
        {{"--version", "--bogus"},
         Action::refuse,
         false,
         "zolvane-desktop: unknown option '--bogus'"},
        {{"-x"}, Action::refuse, false, "zolvane-desktop: unknown option '-x'"},
        {{"--hidden=1"}, Action::refuse, false, "zolvane-desktop: unknown option '--hidden=1'"},
        // Words are for the hand-over; "--" ends the switches.
        {{"some", "words"}, Action::run, false, ""},
        {{"--", "--bogus"}, Action::run, false, ""},
        {{"-"}, Action::run, false, ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        const CommandLine line = read_command_line(c.args);
        EXPECT_EQ(line.action, c.action) << joined;
        EXPECT_EQ(line.hidden, c.hidden) << joined;
        EXPECT_EQ(line.error, c.error) << joined;
    }
}

TEST(CommandLineTest, DesktopActions) {
    const std::tuple<std::vector<std::string>, Action, std::optional<DesktopAction>, std::string>
        cases[] = {
            {{"--action=settings"}, Action::run, DesktopAction::settings, ""},
            {{"--action=check-updates"}, Action::run, DesktopAction::check_updates, ""},
            {{"--hidden", "--action=quit"}, Action::run, DesktopAction::quit, ""},
            {{"--action=Quit"},
             Action::refuse,
             std::nullopt,
             "zolvane-desktop: unknown action 'Quit'"},
            {{"--action="}, Action::refuse, std::nullopt, "zolvane-desktop: unknown action ''"},
            {{"--action", "quit"},
             Action::refuse,
             std::nullopt,
             "zolvane-desktop: unknown option '--action'"},
        };
    for (const auto& [args, action, desktop_action, error] : cases) {
        const CommandLine line = read_command_line(args);
        EXPECT_EQ(line.action, action) << args.back();
        EXPECT_EQ(line.desktop_action, desktop_action) << args.back();
        EXPECT_EQ(line.error, error) << args.back();
    }
    for (auto each : {DesktopAction::settings, DesktopAction::check_updates, DesktopAction::quit})
        EXPECT_EQ(desktop_action_from_name(desktop_action_name(each)), each);
}

TEST(CommandLineTest, VersionAndUsageTexts) {
    EXPECT_EQ(version_text(), std::string("zolvane-desktop ") + app_version);
    const std::string usage = usage_text();
    EXPECT_TRUE(usage.starts_with("Usage: zolvane-desktop ")) << usage;
    for (const char* option : {"--hidden", "--action=ACTION", "--version", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
} // namespace zolvane
