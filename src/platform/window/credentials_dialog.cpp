/*
 * Builds a non-blocking modal dialog that asks for a user name, a password and whether to remember
 * them, and reports the choice through a callback. ask_for_credentials lays out the widgets and
 * keeps pointers to the entries and the toggle in a heap DialogParts, which it hands to the
 * response handler; the signal's destroy notify deletes it. on_response reads the fields only for
 * OK. It then clears the password entry, destroys the dialog and calls the callback last.
 */
#include "platform/window/credentials_dialog.hpp"

#include "platform/runtime/glib_handle.hpp"
#include "platform/window/dialogs.hpp"

namespace zolvane::platform {

namespace {

// Shared by the builder and the response handler. The widgets it points to belong to the dialog,
// not to this struct.
struct DialogParts {
    GtkEntry* user = nullptr;
    GtkEntry* password = nullptr;
    GtkToggleButton* remember = nullptr;
    std::function<void(std::optional<CredentialsAnswer>)> on_answer;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
    auto* parts = static_cast<DialogParts*>(data);
    std::optional<CredentialsAnswer> answer;
    // Cancel, Escape and closing the window give other responses, so the callback gets none.
    if (response == GTK_RESPONSE_OK) {
        answer = CredentialsAnswer{
            Credentials{gtk_entry_get_text(parts->user), gtk_entry_get_text(parts->password)},
            gtk_toggle_button_get_active(parts->remember) != FALSE};
    }
    // Taken out before the dialog is destroyed, because destroying it can run the signal's destroy
    // notify, which deletes parts.
    auto callback = std::move(parts->on_answer);
    parts->on_answer = nullptr;
    // The entry's text is gone with the dialog; the answer holds the only copy.
    gtk_entry_set_text(parts->password, "");
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Called last, with this dialog already gone, so the callback is free to open another one.
    if (callback)
        callback(std::move(answer));
}

GtkWidget* field_label(const std::string& text, GtkWidget* field) {
    // The mnemonic underscore in the text lets Alt and its letter focus `field`; the label is
    // right-aligned against the entries.
    GtkWidget* label = gtk_label_new_with_mnemonic(text.c_str());
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    return label;
}

} // namespace

void ask_for_credentials(const CredentialsDialogTexts& texts, const std::string& user,
                         std::function<void(std::optional<CredentialsAnswer>)> on_answer,
                         GtkWindow* parent) {
    // With no parent and no message parent, parent stays null and the dialog is centred on the
    // screen.
    if (parent == nullptr)
        parent = default_message_parent();
    // Modal over its parent and destroyed together with it.
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        texts.title.c_str(), parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        texts.cancel.c_str(), GTK_RESPONSE_CANCEL, texts.ok.c_str(), GTK_RESPONSE_OK, nullptr);
    gtk_widget_set_name(dialog, credentials_dialog_name);
    // Enter in either entry answers OK, since both entries activate the default.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 18);
    gtk_box_set_spacing(GTK_BOX(area), 12);

    GtkWidget* text = gtk_label_new(texts.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 48);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_box_pack_start(GTK_BOX(area), text, FALSE, FALSE, 0);

    // The refusal notice appears only after a failed attempt. Its text is escaped into the markup,
    // so angle brackets or ampersands in it show as they are.
    if (!texts.wrong.empty()) {
        GtkWidget* wrong = gtk_label_new(nullptr);
        gtk_widget_set_name(wrong, credentials_wrong_name);
        // Bold rather than a colour of our own: it reads in the light and the dark variant.
        GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", texts.wrong.c_str()));
        gtk_label_set_markup(GTK_LABEL(wrong), markup.get());
        gtk_label_set_line_wrap(GTK_LABEL(wrong), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(wrong), 48);
        gtk_label_set_xalign(GTK_LABEL(wrong), 0);
        gtk_box_pack_start(GTK_BOX(area), wrong, FALSE, FALSE, 0);
    }

    // Freed by the destroy notify of the response handler connected below, not by this function.
    auto* parts = new DialogParts;
    parts->on_answer = std::move(on_answer);
    GtkWidget* user_entry = gtk_entry_new();
    gtk_widget_set_name(user_entry, credentials_user_name);
    gtk_entry_set_text(GTK_ENTRY(user_entry), user.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(user_entry), TRUE);
    gtk_widget_set_hexpand(user_entry, TRUE);
    GtkWidget* password_entry = gtk_entry_new();
    gtk_widget_set_name(password_entry, credentials_password_name);
    gtk_entry_set_visibility(GTK_ENTRY(password_entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(password_entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(password_entry), TRUE);
    GtkWidget* remember = gtk_check_button_new_with_mnemonic(texts.remember.c_str());
    gtk_widget_set_name(remember, credentials_remember_name);
    parts->user = GTK_ENTRY(user_entry);
    parts->password = GTK_ENTRY(password_entry);
    parts->remember = GTK_TOGGLE_BUTTON(remember);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    // Labels go in column 0 and entries in column 1; the check button sits under the entries in
    // column 1 of row 2.
    gtk_grid_attach(GTK_GRID(grid), field_label(texts.user, user_entry), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), user_entry, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), field_label(texts.password, password_entry), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), password_entry, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), remember, 1, 2, 1, 1);
    gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);

    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), parts,
        [](gpointer data, GClosure*) { delete static_cast<DialogParts*>(data); }, GConnectFlags{});
    gtk_widget_show_all(dialog);
    // With a user name already filled in, the cursor goes straight to the password.
    gtk_widget_grab_focus(user.empty() ? user_entry : password_entry);
}

} // namespace zolvane::platform
