#pragma once
// Percent-encoding and -decoding of URL components, byte by byte over UTF-8.

#include <string>
#include <string_view>

namespace zolvane {

// The URL percent-encode sets, each a superset of the one before it (special-query excepted).
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Whether `byte` is encoded under `set`; every non-ASCII byte is.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, as "%XX" when the set requires it.
void percent_encode_append(std::string& out, char byte, EncodeSet set);

std::string percent_encode(std::string_view text, EncodeSet set);

// "%XX" with two hex digits becomes the byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The value of an ASCII hex digit, or -1 for any other character.
int hex_value(char c);

bool is_ascii_hex_digit(char c);

} // namespace zolvane
