#pragma once
// Reading what `zolvane login <server> --json` writes, and deciding how the link attempt ended.

#include "core/result.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

// Output is read in pieces of at most this many bytes.
inline constexpr std::size_t link_read_chunk = 8192;
// The longest line taken in (without its "\n" and a "\r" before it); a longer one is skipped
// as unreadable, so one endless line cannot grow memory without bound.
inline constexpr std::size_t link_line_limit = std::size_t{1} << 20;

// Splits output into lines as it arrives. Only newly arrived bytes are searched for a line
// end, so a long line costs time in proportion to its length.
class OutputLines {
public:
    // Called with each line; false stops the reading.
    using Sink = std::function<bool(std::string_view)>;

    explicit OutputLines(std::size_t line_limit = link_line_limit) : m_limit(line_limit) {}

    // Takes the next piece of output. False once a sink asked to stop.
    bool feed(std::string_view piece, const Sink& on_line);
    // The end of the output: a last line without "\n" counts.
    void finish(const Sink& on_line);
    // How many bytes were searched for a line end: each byte once.
    std::size_t examined() const { return m_examined; }

private:
    std::size_t m_limit;
    std::string m_pending;
    bool m_overlong = false;
    std::size_t m_examined = 0;
};

// Reads lines through `read_chunk` until the end: it fills at most the given number of bytes
// and returns how many it read, 0 at the end of the output, or a negative number on a read
// error (retrying interrupted reads is its job). A line ends at "\n", a "\r" just before it is
// dropped, a last line without "\n" counts. A line longer than `line_limit` is skipped and
// reading goes on. Reading stops at a read error and at a line that is not valid UTF-8, which
// is not passed on.
void read_output_lines(const std::function<long(char*, std::size_t)>& read_chunk,
                       const std::function<void(std::string_view)>& on_line,
                       std::size_t line_limit = link_line_limit);

// What one output line says, if it says anything the application uses.
struct LinkEvent {
    enum class Kind { code, done, error };
    Kind kind;
    // code: the approval address when "verification_uri_complete" is a string (whether it is
    // a usable URL is for the caller to decide); error: "message" when it is a string.
    std::optional<std::string> text;
};

// Lines that are not one JSON value, have no string "event" or name another event give none.
std::optional<LinkEvent> read_link_line(std::string_view line);

// The state of one link attempt while its output is read.
class LinkProgress {
public:
    // Takes in an event: "done" sets the done flag, "error" replaces the last message (with
    // none when it had no message).
    void apply(const LinkEvent& event);

    bool done() const { return m_done; }
    const std::optional<std::string>& last_error() const { return m_last_error; }

    // The outcome once the tool has ended. `wait_status` is the tool's wait status, or the
    // system's error text when waiting failed; `error_output` is its whole error output.
    Result<void> outcome(const Result<int>& wait_status, std::string_view error_output) const;

private:
    bool m_done = false;
    std::optional<std::string> m_last_error;
};

} // namespace zolvane
