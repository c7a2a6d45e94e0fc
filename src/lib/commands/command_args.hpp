#pragma once
// Reading a command's named arguments, with the bridge's text for a missing or mistyped one:
// "invalid args `{key}` for command `{command}`: {reason}".

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

class CommandArgs {
public:
    // `body` is the JSON text the page sent; anything but an object counts as no arguments.
    CommandArgs(std::string_view command, std::string_view body);

    Result<double> number(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::string> string(std::string_view key) const;
    Result<std::vector<std::string>> strings(std::string_view key) const;

private:
    Result<const nlohmann::json*> field(std::string_view key) const;

    std::string m_command;
    nlohmann::json m_args;
};

// "invalid args `x` for command `titlebar_menu`: missing required key x"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

} // namespace zolvane
