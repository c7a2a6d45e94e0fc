#pragma once
// UTF-8 decoding and white-space trimming for text from outside: child output, host names,
// typed addresses.

#include <string>
#include <string_view>

namespace zolvane {

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subpart with U+FFFD (the
// replacement practice of the WHATWG Encoding Standard and Unicode chapter 3).
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends. Ill-formed bytes
// count as non-white-space.
std::string trim_unicode_whitespace(std::string_view text);

// Removes ASCII white space (tab, line feed, form feed, carriage return, space) from both ends.
std::string trim_ascii_whitespace(std::string_view text);

} // namespace zolvane
