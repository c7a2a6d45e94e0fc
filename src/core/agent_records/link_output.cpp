/*
 * Reads what `zolvane login --json` writes, line by line, and decides how the link attempt ended.
 * read_output_lines pulls chunks through OutputLines, which splits them at "\n", drops an overlong
 * line and passes each line through a UTF-8 check to the caller. The caller can turn each line
 * into a LinkEvent with read_link_line and feed it to LinkProgress::apply. Once the tool has
 * exited, LinkProgress::outcome weighs those events against its wait status and error output.
 */
#include "core/agent_records/link_output.hpp"

#include "core/agent_records/exit_status.hpp"
#include "core/json/json_nesting.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace zolvane {

// With limit 4 and piece "abcd\r\nxyz": "abcd\r" (5 bytes) stays pending, the "\r" is dropped and
// "abcd" is delivered. "xyz" is then kept for the next piece. Every byte up to and including each
// "\n" counts once in m_examined.
bool OutputLines::feed(std::string_view piece, const Sink& on_line) {
    while (!piece.empty()) {
        const auto end = piece.find('\n');
        const auto taken = end == std::string_view::npos ? piece.size() : end;
        m_examined += end == std::string_view::npos ? piece.size() : end + 1;
        if (!m_overlong) {
            m_pending.append(piece.data(), taken);
            // One byte more than the limit may still be a "\r" before the "\n".
            if (m_pending.size() > m_limit + 1) {
                m_overlong = true;
                m_pending.clear();
            }
        }
        if (end == std::string_view::npos)
            return true;
        piece.remove_prefix(end + 1);
        bool go_on = true;
        if (!m_overlong) {
            std::string_view line(m_pending);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            // A pending line of limit+1 bytes with no "\r" to drop (e.g. "abcde" for limit 4) is
            // skipped here.
            if (line.size() <= m_limit)
                go_on = on_line(line);
        }
        // Reset after every "\n", so the line after an overlong one is read normally.
        m_overlong = false;
        m_pending.clear();
        if (!go_on)
            return false;
    }
    return true;
}

void OutputLines::finish(const Sink& on_line) {
    // A trailing "\r" stays in this last line, since no "\n" follows it; the sink's answer is
    // ignored because nothing is left to read.
    if (!m_overlong && !m_pending.empty() && m_pending.size() <= m_limit)
        (void)on_line(m_pending);
    m_pending.clear();
    m_overlong = false;
}

void read_output_lines(const std::function<long(char*, std::size_t)>& read_chunk,
                       const std::function<void(std::string_view)>& on_line,
                       std::size_t line_limit) {
    std::vector<char> buffer(link_read_chunk);
    OutputLines lines(line_limit);
    const OutputLines::Sink deliver = [&](std::string_view line) {
        // Returning false makes feed stop, so reading ends at the first line that is not valid
        // UTF-8, and finish is not called.
        if (!is_valid_utf8(line))
            return false;
        on_line(line);
        return true;
    };
    while (true) {
        long count = read_chunk(buffer.data(), buffer.size());
        // A read error ends the loop just like the end of output does, so a partial last line read
        // before the error is still delivered by finish.
        if (count <= 0)
            break;
        if (!lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)), deliver))
            return;
    }
    lines.finish(deliver);
}

std::optional<LinkEvent> read_link_line(std::string_view line) {
    // Parsing is non-throwing and runs only on text within the nesting limit; any failure gives
    // none.
    if (!json_nesting_within(line))
        return std::nullopt;
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto event = json.find("event");
    if (event == json.end() || !event->is_string())
        return std::nullopt;
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        auto value = json.find(key);
        if (value == json.end() || !value->is_string())
            return std::nullopt;
        return value->get<std::string>();
    };
    const auto& name = event->get_ref<const std::string&>();
    if (name == "code")
        return LinkEvent{LinkEvent::Kind::code, text_of("verification_uri_complete")};
    if (name == "done")
        return LinkEvent{LinkEvent::Kind::done, std::nullopt};
    if (name == "error")
        return LinkEvent{LinkEvent::Kind::error, text_of("message")};
    return std::nullopt;
}

void LinkProgress::apply(const LinkEvent& event) {
    switch (event.kind) {
    case LinkEvent::Kind::done:
        m_done = true;
        break;
    case LinkEvent::Kind::error:
        m_last_error = event.text;
        break;
    case LinkEvent::Kind::code:
        // A code event changes nothing here; only the caller uses its address.
        break;
    }
}

Result<void> LinkProgress::outcome(const Result<int>& wait_status,
                                   std::string_view error_output) const {
    // Events outweigh the exit status: a recorded error fails with its message even if "done" also
    // came, and "done" alone succeeds whatever the exit status.
    if (m_done || m_last_error) {
        if (m_last_error)
            return fail(*m_last_error);
        return {};
    }
    if (!wait_status)
        return fail(wait_status.error());
    auto status = describe_wait_status(*wait_status);
    // Example: error output "  bad token\n" and exit code 1 give "bad token (exit status: 1)";
    // empty error output gives the generic message.
    auto text = trim_unicode_whitespace(decode_utf8_lossy(error_output));
    if (!text.empty())
        return fail(fmt::format("{} ({})", text, status));
    return fail(fmt::format("zolvane login ended without linking ({})", status));
}

} // namespace zolvane
