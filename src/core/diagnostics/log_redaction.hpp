#pragma once
// What our diagnostics log may hold of an address or a message: addresses keep their scheme,
// host, port and path, never their user name, password, query or fragment; addresses without
// a host (mailto:, data:, ...) keep only their scheme. A line stays one line.

#include <string>
#include <string_view>

namespace zolvane {

// "https://user:secret@chat.example.org/room?token=1#x" → "https://chat.example.org/room".
std::string redact_address(std::string_view address);

// `text` with every address in it redacted and every control character (line breaks
// included) as a space.
std::string redact_log_text(std::string_view text);

} // namespace zolvane
