/*
 * Shows GTK message and folder-chooser dialogs without blocking, and reports the user's answer
 * through a callback. Each dialog's "response" handler receives a heap answer struct owned by the
 * signal connection, whose destroy notify deletes the struct when the connection goes with the
 * dialog. Each handler first moves the callback out, then destroys the dialog, and only then calls
 * the callback.
 */
#include "platform/dialogs.hpp"

#include "platform/glib_handle.hpp"

namespace zolvane::platform {

namespace {

// These are the button response ids. Only first_response counts as yes. The second button, closing
// the window or any other response is reported as false.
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
    // This is reached only for a value outside the enum's cases, and falls back to info.
    return GTK_MESSAGE_INFO;
}

struct MessageAnswer {
    std::function<void(bool)> callback;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    auto* answer = static_cast<MessageAnswer*>(data);
    // The callback is taken into a local before gtk_widget_destroy, whose teardown of the
    // connection deletes `answer`. The member is cleared as well, so that a further response
    // cannot call it again.
    auto callback = std::move(answer->callback);
    answer->callback = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (callback)
        callback(response == first_response);
}

struct FolderAnswer {
    std::function<void(std::optional<std::filesystem::path>)> callback;
};

void on_folder_response(GtkDialog* dialog, int response, gpointer data) {
    auto* answer = static_cast<FolderAnswer*>(data);
    std::optional<std::filesystem::path> folder;
    // Any response other than accept, such as Cancel or closing the window, yields an empty
    // optional. So does an accepted dialog for which the chooser gives no local file name.
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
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

void show_message(const MessageBox& box, std::function<void(bool)> on_answer, GtkWindow* parent) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(box.kind), GTK_BUTTONS_NONE, "%s",
                                               box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    // The optional second button is added before the first one. The first button is made the
    // default response.
    if (box.second_button)
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.second_button->c_str(), second_response);
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.first_button.c_str(), first_response);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), first_response);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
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
    // Accept is the default response, so activating the default selects the current folder.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_folder_response),
                          new FolderAnswer{std::move(on_answer)},
                          [](gpointer data, GClosure*) { delete static_cast<FolderAnswer*>(data); },
                          GConnectFlags{});
    gtk_widget_show_all(dialog);
}

} // namespace zolvane::platform
