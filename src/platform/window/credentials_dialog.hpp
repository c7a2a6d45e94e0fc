#pragma once
// The dialog that asks for a user name and password (a server's or a proxy's), over the main
// window and in GTK's light or dark variant as the theme chose. Never blocks; the password is
// handed to the callback only.

#include "platform/network/http_credentials.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace zolvane::platform {

struct CredentialsDialogTexts {
    std::string title;
    std::string text;  // who asks, for what
    std::string wrong; // shown above the fields when not empty: the last password was refused
    std::string user;
    std::string password;
    std::string remember;
    std::string cancel;
    std::string ok;
};

struct CredentialsAnswer {
    Credentials credentials;
    bool remember = false;
};

// The widget names a test finds the parts by.
inline constexpr const char* credentials_dialog_name = "credentials-dialog";
inline constexpr const char* credentials_user_name = "credentials-user";
inline constexpr const char* credentials_password_name = "credentials-password";
inline constexpr const char* credentials_remember_name = "credentials-remember";
inline constexpr const char* credentials_wrong_name = "credentials-wrong";

// Main thread. `on_answer` gets none for Cancel or a closed dialog. Without a `parent`, the
// dialog goes over the message parent (see dialogs.hpp).
void ask_for_credentials(const CredentialsDialogTexts& texts, const std::string& user,
                         std::function<void(std::optional<CredentialsAnswer>)> on_answer,
                         GtkWindow* parent = nullptr);

} // namespace zolvane::platform
