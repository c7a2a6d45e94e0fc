#pragma once
// A JSON reader that refuses what a lenient one lets through: a key that occurs twice in an
// object, anything but white space after the value, a zero byte and a byte-order mark.

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace zolvane {

enum class DuplicateKeys {
    refused_everywhere,   // in every object of the document
    refused_at_top_level, // only among the members of the outermost object; values that the
                          // reader skips may hold anything
};

// Parses exactly one JSON value surrounded by optional JSON white space (space, tab, line feed,
// carriage return). Strings must be well-formed UTF-8.
Result<nlohmann::json>
parse_strict_json(std::string_view text,
                  DuplicateKeys duplicates = DuplicateKeys::refused_everywhere);

} // namespace zolvane
