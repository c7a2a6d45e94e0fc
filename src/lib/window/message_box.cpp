/*
 * Builds a platform message box from a kind, title and text, moving both strings into it.
 */
#include "lib/window/message_box.hpp"

namespace zolvane {

platform::MessageBox message_box(platform::MessageKind kind, std::string title, std::string text) {
    platform::MessageBox box;
    box.kind = kind;
    box.title = std::move(title);
    box.text = std::move(text);
    return box;
}

} // namespace zolvane
