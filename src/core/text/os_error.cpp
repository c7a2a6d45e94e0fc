/*
 * Formats an errno value as its English description followed by its number.
 */
#include "core/text/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace zolvane {

std::string os_error_text(int errno_value) {
    // strerrordesc_np, a GNU extension, ignores the locale and gives null for a number it does not
    // know.
    const char* description = strerrordesc_np(errno_value);
    if (description == nullptr)
        return fmt::format("Unknown error {} (os error {})", errno_value, errno_value);
    return fmt::format("{} (os error {})", description, errno_value);
}

} // namespace zolvane
