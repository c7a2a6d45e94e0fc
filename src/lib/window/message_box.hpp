#pragma once
// The application's message boxes: a title, one text and a single OK button.

#include "platform/window/dialogs.hpp"

#include <string>

namespace zolvane {

platform::MessageBox message_box(platform::MessageKind kind, std::string title, std::string text);

} // namespace zolvane
