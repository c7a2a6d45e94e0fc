#include "core/settings/managed_defaults.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

using Names = std::vector<std::string>;

struct ReadCase {
    const char* text;
    std::optional<std::string> server;
    std::optional<bool> updates;
    std::optional<bool> start_at_login;
    std::optional<bool> notifications;
    Names locked;
    Names problems; // a part of each problem line, in order
};

TEST(ManagedDefaults, ReadsWhatItKnowsAndRefusesTheRestLineByLine) {
    const ReadCase cases[] = {
        {"{}", {}, {}, {}, {}, {}, {}},
        {R"({"server": "chat.example.org", "updates": false, "start_at_login": true,
             "notifications": false, "locked": ["notifications", "server"]})",
         "https://chat.example.org",
         false,
         true,
         false,
         {"server", "notifications"},
         {}},
        // A lock may stand before its value.
        {R"({"locked": ["updates"], "updates": false})", {}, false, {}, {}, {"updates"}, {}},
        {R"({"server": "http://127.0.0.1:8080/some/page", "colour": "red", "updates": false})",
         "http://127.0.0.1:8080",
         false,
         {},
         {},
         {},
         {"unknown key \"colour\""}},
        {R"({"updates": "no", "notifications": 0, "start_at_login": true})",
         {},
         {},
         true,
         {},
         {},
         {"\"notifications\" must", "\"updates\" must be true or false"}},
        {R"({"server": "ftp://chat.example.org", "locked": ["server"]})",
         {},
         {},
         {},
         {},
         {},
         {"\"server\":", "\"server\" has no usable value"}},
        {R"({"server": 42})", {}, {}, {}, {}, {}, {"\"server\" must be an address"}},
        {R"({"notifications": false, "locked": ["notifications", "theme", 3, "updates"]})",
         {},
         {},
         {},
         false,
         {"notifications"},
         {"unknown name \"theme\"", "3 is no name", "\"updates\" has no usable value"}},
        {R"({"notifications": false, "locked": "notifications"})",
         {},
         {},
         {},
         false,
         {},
         {"\"locked\" must be a list"}},
        {R"({"notifications": false, "locked": ["notifications", "notifications"]})",
         {},
         {},
         {},
         false,
         {"notifications"},
         {}},
        // Refused whole.
        {R"({"updates": false, "updates": true})", {}, {}, {}, {}, {}, {"not valid JSON"}},
        {R"({"updates": false} trailing)", {}, {}, {}, {}, {}, {"not valid JSON"}},
        {R"(["updates"])", {}, {}, {}, {}, {}, {"not a JSON object"}},
        {"", {}, {}, {}, {}, {}, {"not valid JSON"}},
        {"{\"server\": \"\xff\"}", {}, {}, {}, {}, {}, {"not UTF-8"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto reading = read_managed_defaults(c.text);
        EXPECT_EQ(reading.defaults.server, c.server);
        EXPECT_EQ(reading.defaults.updates, c.updates);
        EXPECT_EQ(reading.defaults.start_at_login, c.start_at_login);
        EXPECT_EQ(reading.defaults.notifications, c.notifications);
        EXPECT_EQ(reading.defaults.locked_names(), c.locked);
        ASSERT_EQ(reading.problems.size(), c.problems.size())
            << testing::PrintToString(reading.problems);
        for (std::size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_NE(reading.problems[i].find(c.problems[i]), std::string::npos)
                << reading.problems[i];
    }
}

struct SwitchCase {
    std::optional<bool> user;
    std::optional<bool> preset;
    bool locked;
    bool program_default;
    bool expected;
};

TEST(ManagedDefaults, ALockedPresetWinsThenTheUserThenThePresetThenTheProgram) {
    const SwitchCase cases[] = {
        {{}, {}, false, true, true},      {{}, false, false, true, false},
        {true, false, false, true, true}, {true, false, true, true, false},
        {false, true, true, false, true}, {false, {}, false, true, false},
        {{}, true, true, false, true},    {true, {}, true, false, true},
    };
    for (const SwitchCase& c : cases)
        EXPECT_EQ(effective_switch(c.user, c.preset, c.locked, c.program_default), c.expected)
            << testing::PrintToString(c.user) << " " << testing::PrintToString(c.preset) << " "
            << c.locked << " " << c.program_default;
}

struct StartCase {
    const char* file;
    bool first_start;
    std::optional<std::string> saved;
    std::optional<std::string> server_saved;
    std::optional<bool> start_at_login;
};

TEST(ManagedDefaults, PresetsApplyOnAFirstStartAndLocksAtEveryStart) {
    const std::string preset = "https://chat.example.org";
    const std::string own = "https://own.example.org";
    const StartCase cases[] = {
        {R"({"server": "chat.example.org", "start_at_login": true})", true, {}, preset, true},
        {R"({"server": "chat.example.org", "start_at_login": true})", false, {}, {}, {}},
        {R"({"server": "chat.example.org"})", true, own, {}, {}},
        {R"({"server": "chat.example.org", "start_at_login": false,
             "locked": ["server", "start_at_login"]})",
         false, own, preset, false},
        {R"({"server": "chat.example.org", "locked": ["server"]})", false, preset, {}, {}},
        {"{}", true, {}, {}, {}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.first_start ? " first" : " later"));
        const auto defaults = read_managed_defaults(c.file).defaults;
        EXPECT_EQ(server_to_save(defaults, c.first_start, c.saved), c.server_saved);
        EXPECT_EQ(start_at_login_to_apply(defaults, c.first_start), c.start_at_login);
    }
}

} // namespace
} // namespace zolvane
