/*
 * Tests how the answer of the remote command is read. read_remote turns one JSON text into a
 * Remote or nothing. interpret_remote_output takes the command words, the wait status and both
 * output streams and gives a Remote or an error message. Successful runs are judged by their
 * standard output, line by line; failed runs are judged by their error output, with the words and
 * the status shown when that output is blank. Small helpers build wait statuses and Remote values
 * so the tables stay short.
 */
#include "core/agent_records/remote_answer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <vector>

namespace zolvane {
namespace {

// Exit code in the second byte of a wait status, e.g. exited(4) is 1024 and is shown as exit
// status 4.
int exited(int code) {
    return code << 8;
}
// Signal number in the low bits plus the wait status's 0x80 core-dump flag; killed(SIGSEGV, true)
// yields the "(core dumped)" suffix expected below.
int killed(int signal_number, bool core = false) {
    return signal_number | (core ? 0x80 : 0);
}

// Arguments follow the Remote field order: enabled, roots, max mode, terminal, restart needed.
Remote remote(bool enabled, std::vector<std::string> roots, std::string mode, bool terminal,
              bool restart) {
    return Remote{enabled, std::move(roots), std::move(mode), terminal, restart};
}

struct ReadCase {
    const char* name;
    std::string text;
    std::optional<Remote> expected;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadRemote : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRemote, FollowsTheReadingRules) {
    EXPECT_EQ(read_remote(GetParam().text), GetParam().expected);
}

// In object form, keys may come in any order and unknown keys are skipped, yet the whole text must
// stay valid. An out-of-range number is accepted only under an ignored key, nesting 300 deep is
// refused, and any repeated key, even an ignored one, refuses the text. A lone surrogate is
// replaced rather than refused. The array form is positional and may stop early, leaving the rest
// at their defaults, but may not run past five entries. A known field of the wrong type, any other
// top-level value, two values or no text give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRemote,
    testing::Values(
        ReadCase{
            "full_object",
            R"({"enabled":true,"roots":["/a","/b"],"max_mode":"edit","terminal":true,"restart_needed":true})",
            remote(true, {"/a", "/b"}, "edit", true, true)},
        ReadCase{"any_order_and_extra_keys",
                 R"({"terminal":true,"x":{"y":1},"max_mode":"plan","roots":[],"enabled":false})",
                 remote(false, {}, "plan", true, false)},
        ReadCase{"empty_object", "{}", Remote{}},
        ReadCase{"ignored_keys_beyond_double_range_and_lone_surrogate",
                 R"({"enabled":true,"x":1e400,"roots":["/a\udc00"],"y":"\ud800"})",
                 remote(true, {"/a\xEF\xBF\xBD"}, "", false, false)},
        ReadCase{"bool_beyond_double_range", R"({"enabled":1e400})", std::nullopt},
        ReadCase{"nested_too_deep",
                 R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}", std::nullopt},
        ReadCase{"duplicate_key", R"({"enabled":true,"enabled":false})", std::nullopt},
        ReadCase{"duplicate_ignored_key", R"({"x":1,"x":2})", std::nullopt},
        ReadCase{"bool_as_number", R"({"enabled":1})", std::nullopt},
        ReadCase{"bool_as_null", R"({"terminal":null})", std::nullopt},
        ReadCase{"roots_as_string", R"({"roots":"/a"})", std::nullopt},
        ReadCase{"root_not_string", R"({"roots":["/a",2]})", std::nullopt},
        ReadCase{"mode_as_number", R"({"max_mode":3})", std::nullopt},
        ReadCase{"full_array", R"([true,["/p"],"auto",false,true])",
                 remote(true, {"/p"}, "auto", false, true)},
        ReadCase{"short_array", R"([true,["/p"]])", remote(true, {"/p"}, "", false, false)},
        ReadCase{"empty_array", "[]", Remote{}},
        ReadCase{"array_wrong_type", R"([true,"/p"])", std::nullopt},
        ReadCase{"array_too_long", R"([true,[],"",false,false,1])", std::nullopt},
        ReadCase{"string", R"("enabled")", std::nullopt}, ReadCase{"number", "5", std::nullopt},
        ReadCase{"null", "null", std::nullopt}, ReadCase{"two_values", "{} {}", std::nullopt},
        ReadCase{"not_json", "enabled: true", std::nullopt}, ReadCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutputCase {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
    Result<Remote> expected;
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class RemoteOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(RemoteOutput, IsInterpreted) {
    const auto& c = GetParam();
    EXPECT_EQ(interpret_remote_output(c.words, c.status, c.out, c.err), c.expected);
}

// The message for a successful run with no line that reads as a Remote; the error output plays no
// part then.
const std::string too_old = "zolvane remote gave no answer this version of the app understands "
                            "\xE2\x80\x94 is the bundled Zolvane CLI too old?";

// On success, the first readable line wins. Text and unreadable JSON lines before it are skipped,
// and blank lines, spaces and CRs are trimmed. On failure, standard output is ignored even when it
// holds "{}". The error output is trimmed and both leading "zolvane: " prefixes in "zolvane:
// zolvane: word" are removed, while one further in stays. Blank error output gives the words
// joined by spaces plus the status, e.g. {"remove", "/p"} with exit code 1 gives "zolvane remote
// remove /p failed (exit status: 1)".
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteOutput,
    testing::Values(OutputCase{"text_line_before_json",
                               {"list"},
                               exited(0),
                               "starting up\n{\"enabled\":true,\"roots\":[\"/p\"]}\n",
                               "",
                               remote(true, {"/p"}, "", false, false)},
                    OutputCase{"first_of_two_json_lines",
                               {"list"},
                               exited(0),
                               "{\"max_mode\":\"edit\"}\n{\"max_mode\":\"plan\"}\n",
                               "",
                               remote(false, {}, "edit", false, false)},
                    OutputCase{"empty_object", {"list"}, exited(0), "{}", "", Remote{}},
                    OutputCase{"crlf_and_blanks",
                               {"list"},
                               exited(0),
                               "\r\n  \t{\"terminal\":true}  \r\n",
                               "",
                               remote(false, {}, "", true, false)},
                    OutputCase{"unreadable_lines_skipped",
                               {"list"},
                               exited(0),
                               "{\"enabled\":1}\n[1]\n{\"enabled\":true}",
                               "",
                               remote(true, {}, "", false, false)},
                    OutputCase{"invalid_utf8_replaced",
                               {"list"},
                               exited(0),
                               "{\"roots\":[\"/caf\xE9\"]}\n",
                               "",
                               remote(false, {"/caf\xEF\xBF\xBD"}, "", false, false)},
                    OutputCase{"only_text", {"list"}, exited(0), "hello\n", "", fail(too_old)},
                    OutputCase{"no_output", {"list"}, exited(0), "", "ignored", fail(too_old)},
                    OutputCase{"prefix_twice",
                               {"remove", "/p"},
                               exited(1),
                               "{}",
                               "zolvane: zolvane: word\n",
                               fail("word")},
                    OutputCase{"prefix_inside_kept",
                               {"list"},
                               exited(1),
                               "",
                               "  zolvane: no zolvane: here ",
                               fail("no zolvane: here")},
                    OutputCase{"empty_error_output",
                               {"remove", "/p"},
                               exited(1),
                               "",
                               "",
                               fail("zolvane remote remove /p failed (exit status: 1)")},
                    OutputCase{"blank_error_output",
                               {"terminal", "on"},
                               exited(4),
                               "",
                               " \n\t",
                               fail("zolvane remote terminal on failed (exit status: 4)")},
                    OutputCase{"killed",
                               {"mode", "auto"},
                               killed(SIGKILL),
                               "{}",
                               "",
                               fail("zolvane remote mode auto failed (signal: 9 (SIGKILL))")},
                    OutputCase{
                        "core_dumped",
                        {"list"},
                        killed(SIGSEGV, true),
                        "",
                        "",
                        fail("zolvane remote list failed (signal: 11 (SIGSEGV) (core dumped))")},
                    OutputCase{"error_output_lossy",
                               {"list"},
                               exited(2),
                               "",
                               "bad \xFF byte",
                               fail("bad \xEF\xBF\xBD byte")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zolvane
