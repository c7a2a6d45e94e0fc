/*
 * Turns the CLI's JSON answer into a Remote and decides what a finished run means. read_remote
 * accepts either an object read by key or an array read by position; both go through read_member,
 * so each member's type is checked the same way. interpret_remote_output checks the wait status
 * first, then scans the standard output line by line and takes the first line that reads as a
 * Remote. Each failure becomes a Result error: the tool's own error text, a message naming the
 * words and the wait status, or too_old.
 */
#include "core/agent_records/remote_answer.hpp"

#include "core/agent_records/exit_status.hpp"
#include "core/json/strict_json.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sys/wait.h>

namespace zolvane {
namespace {

constexpr std::string_view too_old =
    "zolvane remote gave no answer this version of the app understands — is the bundled "
    "Zolvane CLI too old?";

bool read_bool(const nlohmann::json& value, bool& into) {
    if (!value.is_boolean())
        return false;
    into = value.get<bool>();
    return true;
}

bool read_string(const nlohmann::json& value, std::string& into) {
    if (!value.is_string())
        return false;
    into = value.get<std::string>();
    return true;
}

// Items are collected in a local vector and moved into `into` only when every item is a string, so
// a mixed array such as ["/a", 1] leaves `into` as it was.
bool read_strings(const nlohmann::json& value, std::vector<std::string>& into) {
    if (!value.is_array())
        return false;
    std::vector<std::string> strings;
    for (const auto& item : value) {
        if (!item.is_string())
            return false;
        strings.push_back(item.get<std::string>());
    }
    into = std::move(strings);
    return true;
}

// Reads member `index` in the order of the record.
bool read_member(std::size_t index, const nlohmann::json& value, Remote& remote) {
    // The index follows member_names; an index past the last member is refused.
    switch (index) {
    case 0:
        return read_bool(value, remote.enabled);
    case 1:
        return read_strings(value, remote.roots);
    case 2:
        return read_string(value, remote.max_mode);
    case 3:
        return read_bool(value, remote.terminal);
    case 4:
        return read_bool(value, remote.restart_needed);
    }
    return false;
}

// The order must match read_member's cases, because read_remote passes each name's position as the
// member index.
constexpr std::string_view member_names[] = {"enabled", "roots", "max_mode", "terminal",
                                             "restart_needed"};

} // namespace

std::optional<Remote> read_remote(std::string_view text) {
    // The strict reader refuses keys given twice.
    auto json = parse_strict_json(text);
    if (!json)
        return std::nullopt;
    Remote remote;
    if (json->is_object()) {
        // An absent key keeps the member's default, and other keys are never looked at; a present
        // key of the wrong type rejects the whole answer.
        for (std::size_t index = 0; index < std::size(member_names); ++index) {
            auto member = json->find(member_names[index]);
            if (member != json->end() && !read_member(index, *member, remote))
                return std::nullopt;
        }
        return remote;
    }
    if (json->is_array()) {
        // More entries than the record has members is not a record.
        if (json->size() > std::size(member_names))
            return std::nullopt;
        // By position: [true, ["/a"]] sets enabled and roots and leaves the rest at their
        // defaults; an empty array gives a default Remote.
        for (std::size_t index = 0; index < json->size(); ++index) {
            if (!read_member(index, (*json)[index], remote))
                return std::nullopt;
        }
        return remote;
    }
    // Any other JSON value, such as a number or a string, is not a record.
    return std::nullopt;
}

Result<Remote> interpret_remote_output(std::span<const std::string> words, int wait_status,
                                       std::string_view output, std::string_view error_output) {
    // Covers both a run ended by a signal and a non-zero exit code.
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        auto text = trim_unicode_whitespace(decode_utf8_lossy(error_output));
        if (text.empty())
            return fail(fmt::format("zolvane remote {} failed ({})", fmt::join(words, " "),
                                    describe_wait_status(wait_status)));
        constexpr std::string_view prefix = "zolvane: ";
        std::string_view rest = text;
        // Repeated prefixes all go: "zolvane: zolvane: no access" is shown as "no access".
        while (rest.starts_with(prefix))
            rest.remove_prefix(prefix.size());
        return fail(std::string(rest));
    }

    auto text = decode_utf8_lossy(output);
    std::string_view remaining = text;
    while (!remaining.empty()) {
        auto end = remaining.find('\n');
        auto line = remaining.substr(0, end);
        // A last line without a line feed is still read, and the empty remainder then ends the
        // loop.
        remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end + 1);
        // Drops the carriage return of a CRLF line end.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        // Lines that do not read as a Remote, such as log text or blank lines, are skipped.
        if (auto remote = read_remote(trim_unicode_whitespace(line)))
            return *remote;
    }
    // Exit code 0 with no readable line at all.
    return fail(std::string(too_old));
}

} // namespace zolvane
