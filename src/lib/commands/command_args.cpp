/*
 * Parses a command's JSON body once into an object and hands out its fields by type. Each typed
 * getter asks field() whether the key is present and then checks the value's type. Failures come
 * back as the bridge's error text, and describe() names what was found instead, as in `invalid
 * type: string "7", expected a number`.
 */
#include "lib/commands/command_args.hpp"

#include "core/json/json_nesting.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zolvane {

namespace {

// Strings are quoted and numbers are written out through dump. Sequences and maps are named only
// by their kind, without their content.
std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string:
        return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return fmt::format("number `{}`", value.dump());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The body is parsed only when json_nesting_within accepts it, and the parse runs without
// exceptions. Bad text yields a discarded value. That value, null, or any value that is not an
// object becomes an empty object, so every later lookup reports a missing key rather than
// throwing.
CommandArgs::CommandArgs(std::string_view command, std::string_view body)
    : m_command(command),
      m_args(json_nesting_within(body) ? nlohmann::json::parse(body, nullptr, false)
                                       : nlohmann::json()) {
    if (!m_args.is_object())
        m_args = nlohmann::json::object();
}

// The pointer points into m_args and stays valid only while this CommandArgs lives.
Result<const nlohmann::json*> CommandArgs::field(std::string_view key) const {
    const auto found = m_args.find(key);
    if (found == m_args.end())
        return fail(invalid_args_text(key, m_command, fmt::format("missing required key {}", key)));
    return &*found;
}

Result<double> CommandArgs::number(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return fail(value.error());
    if (!(*value)->is_number())
        return fail(invalid_args_text(
            key, m_command, fmt::format("invalid type: {}, expected a number", describe(**value))));
    // Integers and floats both pass is_number, so 3 and 3.5 both arrive as double.
    return (*value)->get<double>();
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return fail(value.error());
    if (!(*value)->is_boolean())
        return fail(invalid_args_text(
            key, m_command,
            fmt::format("invalid type: {}, expected a boolean", describe(**value))));
    return (*value)->get<bool>();
}

Result<std::string> CommandArgs::string(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return fail(value.error());
    if (!(*value)->is_string())
        return fail(invalid_args_text(
            key, m_command, fmt::format("invalid type: {}, expected a string", describe(**value))));
    return (*value)->get<std::string>();
}

Result<std::vector<std::string>> CommandArgs::strings(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return fail(value.error());
    // An empty array passes and gives an empty vector. A single item that is not a string rejects
    // the whole list.
    const bool all_strings =
        (*value)->is_array() && std::all_of((*value)->begin(), (*value)->end(),
                                            [](const auto& item) { return item.is_string(); });
    if (!all_strings)
        return fail(invalid_args_text(
            key, m_command,
            fmt::format("invalid type: {}, expected a list of strings", describe(**value))));
    return (*value)->get<std::vector<std::string>>();
}

} // namespace zolvane
