/*
 * Checks three stages of reading a login run's output. read_output_lines pulls bytes through a
 * reader callable and splits them into lines. read_link_line turns one line into a LinkEvent.
 * LinkProgress folds those events and then weighs them against a wait status and the error text to
 * give a Result. FakeReader stands in for the byte source and logs each buffer size it is asked
 * for, so tests can check how reading was requested as well as which lines came out.
 */
#include "core/agent_records/link_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ostream>
#include <vector>

namespace zolvane {
namespace {

using namespace std::string_literals;

// Hands out `data` in pieces of at most `piece` bytes, then an end or an error.
struct FakeReader {
    // With error_at_end set, the call after all data is handed out returns -1 instead of 0, so a
    // test can tell whether reading stops at an error.
    FakeReader(std::string data, std::size_t piece, bool error_at_end = false)
        : data(std::move(data)), piece(piece), error_at_end(error_at_end) {}
    std::string data;
    std::size_t piece;
    bool error_at_end;
    // offset counts bytes already handed out; requested keeps every size argument in call order,
    // including calls that return 0 or -1.
    std::size_t offset = 0;
    std::vector<std::size_t> requested;

    // Copies the smallest of piece, size and what is left, e.g. 10 bytes left, piece 3 and size
    // 8192 give 3; once offset reaches the end, every call returns 0 or -1.
    long operator()(char* buffer, std::size_t size) {
        requested.push_back(size);
        if (offset == data.size())
            return error_at_end ? -1 : 0;
        auto count = std::min({piece, size, data.size() - offset});
        std::memcpy(buffer, data.data() + offset, count);
        offset += count;
        return static_cast<long>(count);
    }
};

// std::ref passes the reader by reference, so its offset and requested log stay in the caller's
// object after reading.
std::vector<std::string> lines_of(FakeReader& reader) {
    std::vector<std::string> lines;
    read_output_lines(std::ref(reader), [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

struct LinesCase {
    const char* name;
    std::string data;
    std::vector<std::string> lines;
    friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class OutputLines : public testing::TestWithParam<LinesCase> {};

// Pieces of 1 and 3 bytes split line ends across reads. Whatever the piece size, read_output_lines
// must still ask for link_read_chunk bytes on every call, including the final one that sees the
// end.
TEST_P(OutputLines, SplitTheSameWhateverThePieces) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
        FakeReader reader{GetParam().data, piece};
        EXPECT_EQ(lines_of(reader), GetParam().lines) << "pieces of " << piece;
        for (auto size : reader.requested)
            EXPECT_EQ(size, link_read_chunk);
    }
}

// Only a CR right before LF is removed, and only one. A CR at the end of input stays. A final line
// without LF is still delivered. Invalid UTF-8 stops all reading at the first bad line, so later
// valid lines are lost. A 20000-byte line passes under the default limit.
INSTANTIATE_TEST_SUITE_P(Cases, OutputLines,
                         testing::Values(LinesCase{"empty", "", {}}, LinesCase{"one", "a\n", {"a"}},
                                         LinesCase{"last_without_newline", "a\nb", {"a", "b"}},
                                         LinesCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                                         LinesCase{"lone_cr_kept", "a\rb\n", {"a\rb"}},
                                         LinesCase{"trailing_cr_without_newline", "a\r", {"a\r"}},
                                         LinesCase{"only_one_cr_dropped", "a\r\r\n", {"a\r"}},
                                         LinesCase{"empty_lines", "\n\nx\n", {"", "", "x"}},
                                         LinesCase{"invalid_utf8_stops", "a\nb\xFF\nc\n", {"a"}},
                                         LinesCase{"invalid_last_line", "a\n\xC3", {"a"}},
                                         LinesCase{"valid_multibyte", "\xC3\xA9\n", {"\xC3\xA9"}},
                                         LinesCase{"long_line",
                                                   std::string(20000, 'x') + "\ny",
                                                   {std::string(20000, 'x'), "y"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses a limit of 4 bytes. A longer line is dropped and reading goes on. The limit counts the text
// after a CRLF's CR is removed, so "abcd\r\n" passes. A trailing CR with no LF stays in the line,
// so a final "abcd\r" is 5 bytes and is dropped. An overlong line of invalid bytes is dropped
// without stopping reading, unlike the invalid_utf8_stops case.
TEST(OutputLines, AnOverlongLineIsSkippedAndReadingGoesOn) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    } const cases[] = {
        {"abcd\nabcde\nxy\n", {"abcd", "xy"}},  {"abcd\r\n", {"abcd"}},   {"abcde\r\nz", {"z"}},
        {"abcdefghijkl\nz\n", {"z"}},           {"ab\nabcdefgh", {"ab"}}, {"ab\nabcd\r", {"ab"}},
        {"\xFF\xFF\xFF\xFF\xFF\nok\n", {"ok"}},
    };
    for (const auto& test : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
            FakeReader reader{test.data, piece};
            std::vector<std::string> lines;
            read_output_lines(
                std::ref(reader), [&](std::string_view line) { lines.emplace_back(line); }, 4);
            EXPECT_EQ(lines, test.lines)
                << testing::PrintToString(test.data) << " in pieces of " << piece;
        }
    }
}

// The first line is exactly 1048576 bytes and is kept; the second is one byte longer and is
// dropped, after which "next" still comes through.
TEST(OutputLines, TheLineLimitIsOneMebibyte) {
    const std::string longest(std::size_t{1} << 20, 'x');
    FakeReader reader{longest + "\n" + longest + "y\nnext\n", 8192};
    EXPECT_EQ(lines_of(reader), (std::vector<std::string>{longest, "next"}));
}

TEST(OutputLines, EachByteIsSearchedForALineEndOnce) {
    // One long line arriving in reads of 8 KiB, under a limit that lets it through and under
    // the default one that skips it.
    const std::size_t length = std::size_t{8} << 20;
    // Feeding OutputLines directly exposes examined(), the count of bytes scanned for a line end.
    // length + 4 covers the 8 MiB of x plus "\nend", so no byte is scanned twice whether the long
    // line is kept or skipped.
    for (std::size_t limit : {length, link_line_limit}) {
        zolvane::OutputLines lines(limit);
        std::vector<std::size_t> sizes;
        const zolvane::OutputLines::Sink sink = [&](std::string_view line) {
            sizes.push_back(line.size());
            return true;
        };
        const std::string piece(link_read_chunk, 'x');
        for (std::size_t fed = 0; fed < length; fed += piece.size())
            ASSERT_TRUE(lines.feed(piece, sink));
        ASSERT_TRUE(lines.feed("\nend", sink));
        // finish delivers the trailing "end", which has no LF, as a 3-byte line.
        lines.finish(sink);
        EXPECT_EQ(lines.examined(), length + 4) << "limit " << limit;
        // With a limit equal to the line's length, the 8 MiB line arrives whole; under the default
        // limit it is skipped and only "end" arrives.
        if (limit == length)
            EXPECT_EQ(sizes, (std::vector<std::size_t>{length, 3}));
        else
            EXPECT_EQ(sizes, (std::vector<std::size_t>{3}));
    }
}

// The first read returns all 3 bytes and the second returns -1. The unfinished "b" is still
// delivered, and the reader is not called a third time.
TEST(OutputLines, AReadErrorStopsReading) {
    FakeReader reader{"a\nb", 8192, true};
    EXPECT_EQ(lines_of(reader), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.requested.size(), 2u) << "no read after the error";
}

struct EventCase {
    const char* name;
    std::string line;
    // kind is empty when the line is not a recognised event; text holds the address for code and
    // the message for error.
    std::optional<LinkEvent::Kind> kind;
    std::optional<std::string> text;
    friend void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }
};

class LinkLine : public testing::TestWithParam<EventCase> {};

TEST_P(LinkLine, IsRead) {
    auto event = read_link_line(GetParam().line);
    ASSERT_EQ(event.has_value(), GetParam().kind.has_value());
    if (event) {
        EXPECT_EQ(event->kind, *GetParam().kind);
        EXPECT_EQ(event->text, GetParam().text);
    }
}

using K = LinkEvent::Kind;

// A code or error event keeps its kind when its text field is missing or not a string; it then has
// no text. These give no event at all: an unknown event name, a non-string event, a non-object,
// plain text, or two JSON values on one line. Space and a trailing CR around the object are
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLine,
    testing::Values(
        EventCase{"code", R"({"event":"code","verification_uri_complete":"https://s/a?c=1"})",
                  K::code, "https://s/a?c=1"},
        EventCase{"code_without_address", R"({"event":"code"})", K::code, std::nullopt},
        EventCase{"code_address_number", R"({"event":"code","verification_uri_complete":1})",
                  K::code, std::nullopt},
        EventCase{"done", R"({"event":"done","extra":[1]})", K::done, std::nullopt},
        EventCase{"error", R"({"message":"denied","event":"error"})", K::error, "denied"},
        EventCase{"error_without_message", R"({"event":"error"})", K::error, std::nullopt},
        EventCase{"error_message_object", R"({"event":"error","message":{}})", K::error,
                  std::nullopt},
        EventCase{"other_event", R"({"event":"waiting"})", std::nullopt, std::nullopt},
        EventCase{"event_not_string", R"({"event":1})", std::nullopt, std::nullopt},
        EventCase{"no_event", R"({"message":"x"})", std::nullopt, std::nullopt},
        EventCase{"array", R"(["event","done"])", std::nullopt, std::nullopt},
        EventCase{"not_json", "Waiting for approval...", std::nullopt, std::nullopt},
        EventCase{"two_values", R"({"event":"done"} {"event":"done"})", std::nullopt, std::nullopt},
        EventCase{"surrounding_space", " {\"event\":\"done\"}\r", K::done, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts the exit code in the second byte of a wait status, e.g. exited(2) is 512 and is reported as
// exit status 2. A small value such as SIGKILL passed as is reads as death by that signal.
int exited(int code) {
    return code << 8;
}

struct OutcomeCase {
    const char* name;
    std::vector<std::string> lines;
    Result<int> status;
    std::string err;
    Result<void> expected;
    friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class LinkOutcome : public testing::TestWithParam<OutcomeCase> {};

// Lines that read as no event are skipped before the outcome is asked.
TEST_P(LinkOutcome, FollowsTheRules) {
    LinkProgress progress;
    for (const auto& line : GetParam().lines)
        if (auto event = read_link_line(line))
            progress.apply(*event);
    EXPECT_EQ(progress.outcome(GetParam().status, GetParam().err), GetParam().expected);
}

const std::string done = R"({"event":"done"})";
const std::string code = R"({"event":"code","verification_uri_complete":"https://s/x"})";

// done wins over the exit status and the error output. An error with a message wins over done in
// either order, and a later one replaces it; an error with no message clears the earlier one. With
// neither, non-blank error output is trimmed and given the exit status; otherwise a fixed sentence
// is used. A code event alone does not count as linked, bad bytes in the error output are
// replaced, and a failed wait passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOutcome,
    testing::Values(
        OutcomeCase{"code_then_done", {code, done}, exited(0), "", {}},
        OutcomeCase{"done_despite_exit_code", {done}, exited(3), "boom", {}},
        OutcomeCase{"done_then_error",
                    {done, R"({"event":"error","message":"denied"})"},
                    exited(0),
                    "",
                    fail("denied")},
        OutcomeCase{"error_then_done",
                    {R"({"event":"error","message":"denied"})", done},
                    exited(0),
                    "",
                    fail("denied")},
        OutcomeCase{
            "error_without_message_then_done", {R"({"event":"error"})", done}, exited(0), "", {}},
        OutcomeCase{
            "later_error_replaces",
            {R"({"event":"error","message":"one"})", R"({"event":"error","message":"two"})"},
            exited(1),
            "ignored",
            fail("two")},
        OutcomeCase{"error_cleared_falls_to_exit",
                    {R"({"event":"error","message":"one"})", R"({"event":"error"})"},
                    exited(2),
                    "",
                    fail("zolvane login ended without linking (exit status: 2)")},
        OutcomeCase{"one_word_error_output",
                    {"not json"},
                    exited(2),
                    " oops\n",
                    fail("oops (exit status: 2)")},
        OutcomeCase{"nothing_exit_zero",
                    {},
                    exited(0),
                    "",
                    fail("zolvane login ended without linking (exit status: 0)")},
        OutcomeCase{"killed",
                    {code},
                    SIGKILL,
                    "",
                    fail("zolvane login ended without linking (signal: 9 (SIGKILL))")},
        OutcomeCase{"lossy_error_output",
                    {},
                    exited(1),
                    "bad\xFF",
                    fail("bad\xEF\xBF\xBD (exit status: 1)")},
        OutcomeCase{
            "wait_failed", {}, fail("No child processes"), "text", fail("No child processes")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zolvane
