#pragma once
// Passwords that a server (401, behind a reverse proxy with HTTP authentication) or a proxy
// (407) asks for, for the content view and for our own requests alike: what the user gave in
// this run, else what the desktop's secret service keeps for that place, else one dialog of
// ours. A refused password is forgotten and asked for again with a word that it was wrong.

#include "lib/app/app_state.hpp"

#include <webkit2/webkit2.h>

namespace zolvane {

// Gives our own requests (libcurl) their passwords from now on. Main thread, once.
void answer_password_questions(App& app);

// Answers `view`'s "authenticate" signals. Main thread.
void answer_view_password_questions(App& app, WebKitWebView* view);

// Forgets what was given in this run (not what the secret service keeps). Tests only.
void forget_given_passwords();

} // namespace zolvane
