#pragma once
// Certificates of self-hosted servers that the system does not trust: the one this run
// received from an origin is kept for display, and the user may pin exactly that certificate
// for that origin (the probe) and its host (the web view). Pins live in our state file under
// "certificates" and are applied from the next start on.

#include "core/server/certificate_pins.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace zolvane {

// Keeps the certificate (DER bytes) that `origin` presented in this run and that was refused.
// Any thread.
void keep_refused_certificate(const std::string& origin, std::string der);

// The SHA-256 fingerprint pinned for `origin`, if any. Any thread.
std::optional<std::string> pinned_certificate(App& app, const std::string& origin);

// The web engine accepts every pinned certificate for its host (main thread, before the
// content view loads).
void apply_certificate_pins(App& app);

// For our pages: the refused certificate of `origin` as {"origin", "subject", "issuer",
// "not_before", "not_after", "sha256", "changed"}, or null when this run kept none.
nlohmann::json refused_certificate_json(App& app, const std::string& origin);

// Called on the main thread after a certificate was trusted for `origin`.
void on_certificate_trusted(std::function<void(const std::string& origin)> listener);

// `server_certificate` {address}: the refused certificate of the address's origin, or null.
void server_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply);
// `trust_certificate` {origin, sha256}: pins the certificate this run received from `origin`
// when its fingerprint is the one the page showed.
void trust_certificate_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply);

} // namespace zolvane
