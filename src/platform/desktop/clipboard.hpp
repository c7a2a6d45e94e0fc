#pragma once
// The desktop's clipboard (the one Ctrl+V pastes from). Main thread.

#include <string>

namespace zolvane::platform {

void copy_to_clipboard(const std::string& text);

} // namespace zolvane::platform
