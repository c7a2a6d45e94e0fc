#pragma once
// Well-formed UTF-8 text as code points, for the few places that look past bytes.

#include <string_view>
#include <vector>

namespace zolvane {

// Code points of well-formed UTF-8 (decode_utf8_lossy makes untrusted bytes so).
std::vector<char32_t> code_points(std::string_view utf8);

bool is_ascii(std::string_view text);

} // namespace zolvane
