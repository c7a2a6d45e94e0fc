/*
 * Tracks server TLS certificates at three levels: the certificate each https origin's last failed
 * attempt received, the pins stored in app state, and the exceptions this run granted in the web
 * engine. A failed attempt records its certificate through note_certificate_attempt, and
 * server_certificate_command shows it to the page. trust_certificate_command then pins that stored
 * certificate, grants it in the engine, clears the record and tells listeners. Engine exceptions
 * go by host and cannot be withdrawn, so certificate_accepted_in_view rechecks every certificate
 * this run granted against the current pins.
 */
#include "lib/server/certificate_trust.hpp"

#include "core/server/server_address.hpp"
#include "core/url/url.hpp"
#include "lib/app/native_text.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "platform/network/tls_certificate.hpp"
#include "platform/window/shell.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zolvane {

namespace {

// Guards only refused_certificates.
std::mutex refused_lock;
// Origin to the certificate its last attempt failed on.
std::map<std::string, std::string, std::less<>> refused_certificates;

// Fingerprints of the certificates this run asked the web engine to accept (main thread).
std::set<std::string, std::less<>> granted_in_web_engine;

std::vector<std::function<void(const std::string&)>>& trust_listeners() {
    // A function-local static is created on first use, so registering a listener works whatever
    // order globals start in.
    static std::vector<std::function<void(const std::string&)>> listeners;
    return listeners;
}

std::optional<std::string> refused_der(const std::string& origin) {
    // Returns a copy, so the caller can use it after the lock is released.
    std::lock_guard guard(refused_lock);
    const auto found = refused_certificates.find(origin);
    if (found == refused_certificates.end())
        return std::nullopt;
    return found->second;
}

// The pins are read from app state on every call, so a pin written or removed by another command
// is seen at once.
CertificatePins current_pins(App& app) {
    return read_certificate_pins(app.state().get(certificates_state_key));
}

// The web engine's exception is per host; the certificate itself must match exactly.
void allow_in_web_engine(const std::string& origin, std::string_view der) {
    // Does nothing without a parseable origin that has a host, a running shell, or bytes that
    // parse as a certificate. The fingerprint kept here is what lets certificate_accepted_in_view
    // narrow the host-wide exception to the pinned origin again.
    auto url = Url::parse(origin);
    if (!url || !url->host() || !platform::Shell::exists())
        return;
    auto certificate = platform::certificate_from_der(der);
    if (!certificate)
        return;
    webkit_web_context_allow_tls_certificate_for_host(platform::Shell::get().web().context(),
                                                      certificate->get(), url->hostname().c_str());
    granted_in_web_engine.insert(platform::sha256_hex(der));
}

// "2026-12-13T08:55:00Z" now.
std::string utc_now() {
    GDateTime* now = g_date_time_new_now_utc();
    platform::GCharPtr text(g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ"));
    g_date_time_unref(now);
    // Empty when formatting fails.
    return text ? text.get() : "";
}

// "2026-12-13 08:55 UTC" for a stored "2026-12-13T08:55:00Z"; empty when unknown.
std::string shown_date(const std::string& stored) {
    // Takes characters 0 to 9 as the date and 11 to 15 as hours and minutes. Anything shorter than
    // 16 characters, or without 'T' at index 10, shows as empty.
    if (stored.size() < 16 || stored[10] != 'T')
        return "";
    return stored.substr(0, 10) + " " + stored.substr(11, 5) + " UTC";
}

std::string origin_of(const std::string& uri) {
    auto url = Url::parse(uri);
    // Empty when the address does not parse.
    return url ? url->origin_text() : "";
}

nlohmann::json pins_list_json(App& app) {
    const auto saved = app.server();
    // "saved" marks the pin whose origin equals the saved server's origin.
    const std::string saved_origin = saved ? origin_of(*saved) : "";
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [origin, pin] : current_pins(app))
        list.push_back({{"origin", origin},
                        {"sha256", display_fingerprint(pin.sha256)},
                        {"trusted_at", shown_date(pin.trusted_at)},
                        {"saved", origin == saved_origin}});
    return list;
}

std::string page_json(const nlohmann::json& value) {
    // Invalid UTF-8 becomes replacement characters instead of making dump throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

void note_certificate_attempt(const std::string& origin, std::string der) {
    // Only https origins are kept. An empty certificate clears the origin's record, as
    // trust_certificate_command does after pinning; otherwise the newest certificate replaces any
    // older one.
    if (!origin.starts_with("https://"))
        return;
    std::lock_guard guard(refused_lock);
    if (der.empty())
        refused_certificates.erase(origin);
    else
        refused_certificates[origin] = std::move(der);
}

// Returns the stored fingerprint text, and the origin must match the pin's key exactly.
std::optional<std::string> pinned_certificate(App& app, const std::string& origin) {
    const auto pins = current_pins(app);
    const auto found = pins.find(origin);
    if (found == pins.end())
        return std::nullopt;
    return found->second.sha256;
}

bool certificate_accepted_in_view(App& app, const std::string& uri, std::string_view der) {
    // A certificate this run never granted passes, which leaves it to the engine's own checks. A
    // granted one passes only while the page's origin still has a pin with that exact fingerprint,
    // so the same certificate reached through another origin on that host is refused.
    const std::string fingerprint = platform::sha256_hex(der);
    // Only our own exceptions are narrowed to their origin; the engine can take back none, so
    // a removed pin is refused here too.
    if (!granted_in_web_engine.contains(fingerprint))
        return true;
    return pinned_certificate(app, origin_of(uri)) == fingerprint;
}

void apply_certificate_pins(App& app) {
    // Each stored pin is decoded from base64 and hashed. Only a pin whose hash matches its stored
    // fingerprint is granted, and every pin's outcome is logged.
    for (const auto& [origin, pin] : current_pins(app)) {
        const auto der = platform::from_base64(pin.der_base64);
        // A pin whose bytes are not the fingerprinted certificate is not used.
        const bool usable = der && platform::sha256_hex(*der) == pin.sha256;
        log_event(fmt::format("certificate pin for {}: {}", origin,
                              usable ? "applied" : "not used, its bytes do not match"));
        if (usable)
            allow_in_web_engine(origin, *der);
    }
}

nlohmann::json refused_certificate_json(App& app, const std::string& origin) {
    // Null when no attempt from this origin failed, or when its bytes cannot be described.
    const auto der = refused_der(origin);
    if (!der)
        return nullptr;
    auto details = platform::describe_certificate(*der);
    if (!details)
        return nullptr;
    const auto pins = current_pins(app);
    const auto pinned = pins.find(origin);
    // "changed" is true only when the origin already has a pin with another fingerprint. The
    // pinned fingerprint and its date are then added so the two can be compared.
    const bool changed = pinned != pins.end() && pinned->second.sha256 != details->sha256;
    nlohmann::json shown = {{"origin", origin},
                            {"subject", details->subject},
                            {"issuer", details->issuer},
                            {"not_before", details->not_before},
                            {"not_after", details->not_after},
                            {"sha256", display_fingerprint(details->sha256)},
                            {"changed", changed}};
    if (changed) {
        shown["pinned_sha256"] = display_fingerprint(pinned->second.sha256);
        shown["pinned_at"] = shown_date(pinned->second.trusted_at);
    }
    return shown;
}

void on_certificate_trusted(std::function<void(const std::string& origin)> listener) {
    trust_listeners().push_back(std::move(listener));
}

void server_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply) {
    // A missing address is rejected. An address that does not normalize to an origin resolves
    // null, and so does an origin with nothing refused.
    auto address = args.string("address");
    if (!address)
        return reply->reject(address.error());
    auto origin = normalize_server_address(*address);
    if (!origin)
        return reply->resolve("null");
    reply->resolve(page_json(refused_certificate_json(app, *origin)));
}

void trust_certificate_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply) {
    auto origin = args.string("origin");
    if (!origin)
        return reply->reject(origin.error());
    auto shown = args.string("sha256");
    if (!shown)
        return reply->reject(shown.error());
    // Only what the last attempt received from that origin can be pinned; the page merely
    // names it.
    const auto der = refused_der(*origin);
    if (!der)
        return reply->reject(native_text("There is no certificate from %(origin)s to trust.",
                                         {{"origin", *origin}}));
    // The shown fingerprint is normalized before it is compared. A mismatch means the stored
    // certificate was replaced after the page displayed it, so the user must look again.
    const std::string fingerprint = platform::sha256_hex(*der);
    log_event(fmt::format("certificate of {}: {}", *origin,
                          normalize_fingerprint(*shown) == fingerprint
                              ? "trusted by the user, pinned (SHA-256 " + fingerprint + ")"
                              : std::string("not trusted, it changed since it was shown")));
    if (normalize_fingerprint(*shown) != fingerprint)
        return reply->reject(native_text(
            "The certificate of %(origin)s has changed. Look at it again.", {{"origin", *origin}}));

    auto pins = current_pins(app);
    const auto pinned = pins.find(*origin);
    // Another certificate in place of a trusted one is taken only when asked for in so many
    // words: a page's one-click trust must not re-pin an intercepted connection.
    const auto replace = args.boolean("replace");
    // For example, an origin pinned to one fingerprint whose new refused certificate has another
    // is rejected unless replace is present and true. A first pin, or the same fingerprint again,
    // passes without replace.
    if (pinned != pins.end() && pinned->second.sha256 != fingerprint && !(replace && *replace)) {
        auto url = Url::parse(*origin);
        return reply->reject(native_text("The certificate of %(host)s has changed since you "
                                         "trusted it. Someone may be intercepting the connection.",
                                         {{"host", url ? url->host_and_port() : *origin}}));
    }
    // The pin stores the fingerprint, the certificate bytes in base64 and the UTC time of trust.
    pins[*origin] = CertificatePin{fingerprint, platform::to_base64(*der), utc_now()};
    const auto saved = app.state().set(certificates_state_key, certificate_pins_json(pins));
    // Trusted for this run even when the file could not be written.
    allow_in_web_engine(*origin, *der);
    // The refused record is cleared and each listener gets the origin, and both happen before any
    // save failure is reported.
    note_certificate_attempt(*origin, {});
    for (const auto& listener : trust_listeners())
        listener(*origin);
    if (!saved)
        return reply->reject(
            native_text("Trusted until Zolvane quits; it could not be saved: %(error)s",
                        {{"error", saved.error()}}));
    reply->resolve("null");
}

void list_certificates_command(App& app, const CommandArgs&,
                               const platform::CommandReplyPtr& reply) {
    reply->resolve(page_json(pins_list_json(app)));
}

void remove_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply) {
    auto origin = args.string("origin");
    if (!origin)
        return reply->reject(origin.error());
    auto pins = current_pins(app);
    // Removing an origin that has no pin changes nothing and still returns the list. An emptied
    // map is stored as JSON null, and the engine's exception stays for the rest of the run.
    if (pins.erase(*origin) > 0) {
        // The probe reads the pins at every attempt, the view at every page (see
        // certificate_accepted_in_view): both refuse the certificate from now on.
        const auto saved = app.state().set(
            certificates_state_key, pins.empty() ? nlohmann::json() : certificate_pins_json(pins));
        if (!saved)
            return reply->reject(
                native_text("Removed until Zolvane quits; it could not be saved: %(error)s",
                            {{"error", saved.error()}}));
    }
    reply->resolve(page_json(pins_list_json(app)));
}

} // namespace zolvane
