#pragma once
// Certificates of self-hosted servers that the system does not trust. The certificate that the
// last attempt at an origin failed on is kept for display, and the user may pin exactly that
// certificate for that origin: the probe accepts it for that origin only, the web engine for
// its host (the content view then refuses it on any other origin's page, see
// certificate_accepted_in_view). Pins live in our state file under "certificates"; the settings
// page lists them and removes them.

#include "core/server/certificate_pins.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace zolvane {

// An attempt at `origin` ended: `der` is the certificate it was refused for, empty when it
// failed otherwise or got an answer. Only a certificate the last attempt failed on stays on
// offer. Any thread.
void note_certificate_attempt(const std::string& origin, std::string der);

// The SHA-256 fingerprint pinned for `origin`, if any. Any thread.
std::optional<std::string> pinned_certificate(App& app, const std::string& origin);

// Whether a page of `uri` may be shown with the certificate `der` that the system does not
// trust: a certificate this run made the engine accept (for its whole host) only when it is
// the one pinned for that very origin now. Main thread.
bool certificate_accepted_in_view(App& app, const std::string& uri, std::string_view der);

// The web engine accepts every pinned certificate for its host (main thread, before the
// content view loads).
void apply_certificate_pins(App& app);

// For our pages: the refused certificate of `origin` as {"origin", "subject", "issuer",
// "not_before", "not_after", "sha256", "changed"} and, when it replaces a pinned one,
// "pinned_sha256" and "pinned_at"; null when the last attempt did not fail on a certificate.
nlohmann::json refused_certificate_json(App& app, const std::string& origin);

// Called on the main thread after a certificate was trusted for `origin`.
void on_certificate_trusted(std::function<void(const std::string& origin)> listener);

// `server_certificate` {address}: the refused certificate of the address's origin, or null.
void server_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply);
// `trust_certificate` {origin, sha256, replace?}: pins the certificate the last attempt at
// `origin` failed on, when its fingerprint is the one the page showed. Replacing another pin
// of that origin needs `replace` true.
void trust_certificate_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply);
// `list_certificates`: every pin as [{"origin", "sha256" (shown), "trusted_at" (shown, empty
// when unknown), "saved" (the saved server's origin)}], saved server or not.
void list_certificates_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply);
// `remove_certificate` {origin}: forgets the pin at once; answers the new list.
void remove_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply);

} // namespace zolvane
