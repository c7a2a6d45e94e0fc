#include "core/link_output.hpp"

#include "core/exit_status.hpp"
#include "core/json_nesting.hpp"
#include "core/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace zolvane {

void read_output_lines(const std::function<long(char*, std::size_t)>& read_chunk,
                       const std::function<void(std::string_view)>& on_line) {
    std::vector<char> buffer(link_read_chunk);
    std::string pending;
    auto deliver = [&](std::string_view line) {
        if (!is_valid_utf8(line))
            return false;
        on_line(line);
        return true;
    };
    while (true) {
        long count = read_chunk(buffer.data(), buffer.size());
        if (count <= 0)
            break;
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (!deliver(line))
                return;
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty())
        deliver(pending);
}

std::optional<LinkEvent> read_link_line(std::string_view line) {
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
        break;
    }
}

Result<void> LinkProgress::outcome(const Result<int>& wait_status,
                                   std::string_view error_output) const {
    if (m_done || m_last_error) {
        if (m_last_error)
            return fail(*m_last_error);
        return {};
    }
    if (!wait_status)
        return fail(wait_status.error());
    auto status = describe_wait_status(*wait_status);
    auto text = trim_unicode_whitespace(decode_utf8_lossy(error_output));
    if (!text.empty())
        return fail(fmt::format("{} ({})", text, status));
    return fail(fmt::format("zolvane login ended without linking ({})", status));
}

} // namespace zolvane
