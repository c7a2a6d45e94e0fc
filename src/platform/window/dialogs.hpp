#pragma once
// Message boxes and the folder chooser. Neither blocks: the answer comes to a callback on the
// main thread.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zolvane::platform {

enum class MessageKind { info, warning, error };

struct MessageBox {
    MessageKind kind = MessageKind::info;
    std::string title;
    std::string text;
    std::string first_button = "OK";
    std::optional<std::string> second_button;
};

// `on_answer(true)` when the first button was chosen, false for anything else (second button,
// closed). Call on the main thread. Without a `parent`, the box belongs to the window that the
// message parent gives (see below), if any; it is centred on its parent and wide enough for its
// title.
void show_message(const MessageBox& box, std::function<void(bool first)> on_answer = {},
                  GtkWindow* parent = nullptr);

// The window that message boxes without a parent of their own go over: asked when a box is
// shown; none (or nullptr) centres the box on the screen.
void set_message_parent(std::function<GtkWindow*()> parent);
// The window the message parent gives now, or nullptr.
GtkWindow* default_message_parent();

// None when the user cancelled. Never asks the desktop portal.
void choose_folder(const std::string& title, GtkWindow* parent,
                   std::function<void(std::optional<std::filesystem::path>)> on_answer);

} // namespace zolvane::platform
