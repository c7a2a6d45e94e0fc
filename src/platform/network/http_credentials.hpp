#pragma once
// User names and passwords for our own requests: when a server answers 401 or a proxy 407,
// the HTTP client asks the process's credentials source (the application's, which may ask the
// user) and tries again with what it gives. Passwords are never logged or kept here.

#include <functional>
#include <optional>
#include <string>

namespace zolvane::platform {

enum class AuthTarget { server, proxy };

struct Credentials {
    std::string user;
    std::string password;
};

// What asks for a password, as the user sees it.
struct CredentialsRequest {
    AuthTarget target = AuthTarget::server;
    std::string host;
    long port = 0;
    std::string realm;
    std::string scheme; // "Basic", "Digest", …
    // The credentials given for it before were refused.
    bool refused_before = false;
    // The user may be asked now; otherwise only what is known already is given.
    bool may_ask = true;
};

// Answers on the requesting thread (a worker), blocking while the user is asked; none when
// there is nothing to give (the user cancelled, nothing known and asking not allowed).
using CredentialsSource = std::function<std::optional<Credentials>(const CredentialsRequest&)>;

// Replaces the process's source; an empty one gives nothing. Any thread.
void set_credentials_source(CredentialsSource source);

// Asks the process's source.
std::optional<Credentials> credentials_for(const CredentialsRequest& request);

} // namespace zolvane::platform
