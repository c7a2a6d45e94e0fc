#pragma once
// A JSON reader that refuses what a lenient one lets through: a key that occurs twice in an
// object (at any depth), anything but white space after the value, and a byte-order mark.

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace zolvane {

// Parses exactly one JSON value surrounded by optional JSON white space (space, tab, line feed,
// carriage return). Strings must be well-formed UTF-8.
Result<nlohmann::json> parse_strict_json(std::string_view text);

} // namespace zolvane
