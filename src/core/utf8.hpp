#pragma once
// UTF-8 helpers for text that arrives as bytes of unknown validity.

#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

// Replaces each invalid UTF-8 sequence by U+FFFD, the way a UTF-8 decoder does
// (one replacement per maximal invalid subpart).
std::string utf8_scrub(std::string_view bytes);

// Code points of valid UTF-8 text (run utf8_scrub first on untrusted bytes).
std::vector<char32_t> utf8_decode(std::string_view text);

void utf8_append(std::string& out, char32_t code_point);

bool is_ascii(std::string_view text);

} // namespace zolvane
