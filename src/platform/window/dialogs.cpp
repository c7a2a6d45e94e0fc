/*
 * Shows message boxes and a folder chooser without blocking. Each dialog gets a heap answer that
 * holds the caller's callback and is freed by the response handler's destroy notify. The response
 * handler moves the callback out, destroys the dialog, then calls the callback with the result.
 * Boxes without a parent ask a process-wide parent function for their window.
 */
#include "platform/window/dialogs.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <algorithm>

namespace zolvane::platform {

namespace {

// Positive ids stay apart from GTK's negative predefined responses, so closing the box cannot be
// mistaken for a button.
constexpr int first_response = 1;
constexpr int second_response = 2;

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::info:
        return GTK_MESSAGE_INFO;
    case MessageKind::warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::error:
        return GTK_MESSAGE_ERROR;
    }
    // Reached only for a value outside the enum.
    return GTK_MESSAGE_INFO;
}

std::function<GtkWindow*()>& message_parent() {
    // Empty until set_message_parent runs; an empty function means no parent.
    static std::function<GtkWindow*()> parent;
    return parent;
}

// The width of `text` in the dialog's font, in pixels.
int text_width(GtkWidget* widget, const std::string& text) {
    GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, text.c_str()));
    int width = 0;
    pango_layout_get_pixel_size(layout.get(), &width, nullptr);
    return width;
}

// Window managers draw the title in their own (often bold, larger) font beside their buttons;
// this leaves room for both. The text wraps within the width, which stays below a readable line.
constexpr int title_room = 160;
constexpr int min_box_width = 360;
constexpr int max_box_width = 640;

int box_width(GtkWidget* dialog, const MessageBox& box) {
    // Example: a title 200 px wide needs 200*5/4+160 = 410 and a text 500 px wide needs 620, so
    // the box gets 620. Short texts still get 360, and anything wider than 640 wraps.
    const int title = text_width(dialog, box.title) * 5 / 4 + title_room;
    const int text = text_width(dialog, box.text) + 120; // beside the icon, within the margins
    return std::clamp(std::max(title, text), min_box_width, max_box_width);
}

struct MessageAnswer {
    std::function<void(bool)> callback;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    auto* answer = static_cast<MessageAnswer*>(data);
    // Taken out first, since destroying the dialog can delete `answer` through the destroy notify.
    auto callback = std::move(answer->callback);
    answer->callback = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Escape or closing the window give a response other than first_response, so the callback gets
    // false.
    if (callback)
        callback(response == first_response);
}

struct FolderAnswer {
    std::function<void(std::optional<std::filesystem::path>)> callback;
};

void on_folder_response(GtkDialog* dialog, int response, gpointer data) {
    auto* answer = static_cast<FolderAnswer*>(data);
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        // A null name, as for a location without a local path, gives none even after Select.
        if (name)
            folder = std::filesystem::path(name.get());
    }
    auto callback = std::move(answer->callback);
    answer->callback = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (callback)
        callback(std::move(folder));
}

} // namespace

void set_message_parent(std::function<GtkWindow*()> parent) {
    message_parent() = std::move(parent);
}

GtkWindow* default_message_parent() {
    return message_parent() ? message_parent()() : nullptr;
}

void show_message(const MessageBox& box, std::function<void(bool)> on_answer, GtkWindow* parent) {
    // An explicit parent wins; the message parent is asked only when none was given.
    if (parent == nullptr && message_parent())
        parent = message_parent()();
    // The text goes through "%s", so percent signs in it are shown rather than read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(box.kind),
                               GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    if (box.second_button)
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.second_button->c_str(), second_response);
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.first_button.c_str(), first_response);
    // Enter chooses the first button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), first_response);
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    // Only the width is set ahead; -1 leaves the height to the wrapped text.
    gtk_window_set_default_size(GTK_WINDOW(dialog), box_width(dialog, box), -1);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_message_response),
        new MessageAnswer{std::move(on_answer)},
        [](gpointer data, GClosure*) { delete static_cast<MessageAnswer*>(data); },
        GConnectFlags{});
    gtk_widget_show_all(dialog);
}

void choose_folder(const std::string& title, GtkWindow* parent,
                   std::function<void(std::optional<std::filesystem::path>)> on_answer) {
    // A plain GTK dialog, not the native (portal) chooser: a broken portal must not hang us.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    // Enter accepts the folder that is selected.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_folder_response), new FolderAnswer{std::move(on_answer)},
        [](gpointer data, GClosure*) { delete static_cast<FolderAnswer*>(data); }, GConnectFlags{});
    gtk_widget_show_all(dialog);
}

} // namespace zolvane::platform
