#pragma once
// Operating-system errors as users read them.

#include <string>

namespace zolvane {

// "Permission denied (os error 13)": the English description of `errno_value` (independent of
// the locale, which GTK sets from the environment) and its number.
std::string os_error_text(int errno_value);

} // namespace zolvane
