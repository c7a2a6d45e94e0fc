#pragma once
// User names and passwords kept in the desktop's secret service (libsecret), never in our own
// files: one item per kind ("server" or "proxy"), host, port and realm. Blocking D-Bus calls:
// use these on a worker, never on the main thread.

#include "core/result.hpp"
#include "platform/network/http_credentials.hpp"

#include <optional>
#include <string>

namespace zolvane::platform {

struct SecretKey {
    std::string kind; // "server" or "proxy"
    std::string host;
    long port = 0;
    std::string realm;
};

// None when nothing is kept for it or the secret service cannot be reached.
std::optional<Credentials> find_secret(const SecretKey& key);

// Replaces what was kept for `key`. `label` is what the desktop's password manager shows.
Result<void> store_secret(const SecretKey& key, const Credentials& credentials,
                          const std::string& label);

// Removes what was kept for `key`, if anything.
void forget_secret(const SecretKey& key);

} // namespace zolvane::platform
