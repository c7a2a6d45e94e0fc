#pragma once
// The operating system's own wording of an errno value.

#include <string>

namespace zolvane {

// "No such file or directory" for ENOENT; safe to call from any thread.
std::string system_error_text(int errnum);

} // namespace zolvane
