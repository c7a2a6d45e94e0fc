#pragma once
// Opens an address with the user's default browser or mail program.

#include "core/result.hpp"

#include <functional>
#include <string>

namespace zolvane::platform {

using Opener = std::function<Result<void>(const std::string& uri)>;

Result<void> open_with_default_program(const std::string& uri);

// Replaces the opener (tests record what would be opened); an empty one restores the default.
void set_system_opener(Opener opener);
Result<void> open_uri(const std::string& uri);

} // namespace zolvane::platform
