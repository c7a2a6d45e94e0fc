#pragma once
// The nesting limit of every JSON document that comes from outside: a deep document costs
// memory and recursion out of all proportion to its size, and no answer of ours needs it.

#include <cstddef>
#include <string_view>

namespace zolvane {

inline constexpr std::size_t max_json_nesting = 256;

// Whether no array or object of `text` lies deeper than `limit` levels (the outermost is level
// 1). Brackets inside strings do not count; the text need not be valid JSON.
bool json_nesting_within(std::string_view text, std::size_t limit = max_json_nesting);

} // namespace zolvane
