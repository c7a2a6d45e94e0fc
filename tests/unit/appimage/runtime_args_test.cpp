// The runtime's own switches come first; everything else goes to the program.
#include "runtime_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a parse should yield: the action, its argument or null, and the arguments left for the
// program.
struct Expected {
    appimage_action action;
    const char* argument;
    std::vector<std::string> program_args;
};

TEST(RuntimeArgs, SplitsTheRuntimesSwitchesFromTheProgramsArguments) {
    struct Case {
        std::vector<std::string> argv;
        const char* extract_and_run; // APPIMAGE_EXTRACT_AND_RUN
        Expected expected;
    };
    // --appimage-extract takes an optional pattern after it. Any other first argument starting
    // with --appimage- gives APPIMAGE_UNKNOWN with itself as the argument. The variable takes
    // effect when it is 1, not when it is 0 or empty, and an explicit switch still wins over it.
    const std::vector<Case> cases = {
        {{"app"}, nullptr, {APPIMAGE_RUN, nullptr, {}}},
        {{"app", "--new-window", "x y"}, nullptr, {APPIMAGE_RUN, nullptr, {"--new-window", "x y"}}},
        {{"app", "--appimage-extract"}, nullptr, {APPIMAGE_EXTRACT, nullptr, {}}},
        {{"app", "--appimage-extract", "usr/share/*"},
         nullptr,
         {APPIMAGE_EXTRACT, "usr/share/*", {}}},
        {{"app", "--appimage-extract-and-run", "--x", "y"},
         nullptr,
         {APPIMAGE_EXTRACT_AND_RUN, nullptr, {"--x", "y"}}},
        {{"app", "--appimage-offset"}, nullptr, {APPIMAGE_OFFSET, nullptr, {}}},
        {{"app", "--appimage-mount"}, nullptr, {APPIMAGE_MOUNT, nullptr, {}}},
        {{"app", "--appimage-version"}, nullptr, {APPIMAGE_VERSION, nullptr, {}}},
        {{"app", "--appimage-help"}, nullptr, {APPIMAGE_HELP, nullptr, {}}},
        {{"app", "--appimage-extractx"}, nullptr, {APPIMAGE_UNKNOWN, "--appimage-extractx", {}}},
        {{"app", "--appimage-"}, nullptr, {APPIMAGE_UNKNOWN, "--appimage-", {}}},
        // Only the first argument can be a switch of the runtime.
        {{"app", "x", "--appimage-offset"},
         nullptr,
         {APPIMAGE_RUN, nullptr, {"x", "--appimage-offset"}}},
        {{"app", "-appimage-offset"}, nullptr, {APPIMAGE_RUN, nullptr, {"-appimage-offset"}}},
        // The variable stands for the switch, for machines without FUSE.
        {{"app", "a"}, "1", {APPIMAGE_EXTRACT_AND_RUN, nullptr, {"a"}}},
        {{"app"}, "0", {APPIMAGE_RUN, nullptr, {}}},
        {{"app"}, "", {APPIMAGE_RUN, nullptr, {}}},
        {{"app", "--appimage-offset"}, "1", {APPIMAGE_OFFSET, nullptr, {}}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& arg : c.argv)
            shown += " [" + arg + "]";
        SCOPED_TRACE(shown + (c.extract_and_run ? std::string(" with ") + c.extract_and_run : ""));
        // Built like a real argv, ending in a null pointer that argc does not count.
        std::vector<char*> argv;
        for (const auto& arg : c.argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int argc = static_cast<int>(c.argv.size());
        const appimage_request request = appimage_parse_args(argc, argv.data(), c.extract_and_run);
        EXPECT_EQ(request.action, c.expected.action);
        // A null argument is shown as (none), so both sides compare as strings.
        EXPECT_EQ(request.argument ? std::string(request.argument) : std::string("(none)"),
                  c.expected.argument ? std::string(c.expected.argument) : std::string("(none)"));
        // first_program_arg indexes argv. For app --appimage-extract-and-run --x y it must be 2,
        // which leaves --x and y.
        const std::vector<std::string> program_args(c.argv.begin() + request.first_program_arg,
                                                    c.argv.end());
        EXPECT_EQ(program_args, c.expected.program_args);
    }
}

} // namespace
