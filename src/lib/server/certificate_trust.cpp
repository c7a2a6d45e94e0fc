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
#include <vector>

namespace zolvane {

namespace {

std::mutex refused_lock;
std::map<std::string, std::string, std::less<>> refused_certificates;

std::vector<std::function<void(const std::string&)>>& trust_listeners() {
    static std::vector<std::function<void(const std::string&)>> listeners;
    return listeners;
}

std::optional<std::string> refused_der(const std::string& origin) {
    std::lock_guard guard(refused_lock);
    const auto found = refused_certificates.find(origin);
    if (found == refused_certificates.end())
        return std::nullopt;
    return found->second;
}

CertificatePins current_pins(App& app) {
    return read_certificate_pins(app.state().get(certificates_state_key));
}

// The web engine's exception is per host; the certificate itself must match exactly.
void allow_in_web_engine(const std::string& origin, std::string_view der) {
    auto url = Url::parse(origin);
    if (!url || !url->host() || !platform::Shell::exists())
        return;
    auto certificate = platform::certificate_from_der(der);
    if (!certificate)
        return;
    webkit_web_context_allow_tls_certificate_for_host(platform::Shell::get().web().context(),
                                                      certificate->get(), url->hostname().c_str());
}

} // namespace

void keep_refused_certificate(const std::string& origin, std::string der) {
    if (der.empty() || !origin.starts_with("https://"))
        return;
    std::lock_guard guard(refused_lock);
    refused_certificates[origin] = std::move(der);
}

std::optional<std::string> pinned_certificate(App& app, const std::string& origin) {
    const auto pins = current_pins(app);
    const auto found = pins.find(origin);
    if (found == pins.end())
        return std::nullopt;
    return found->second.sha256;
}

void apply_certificate_pins(App& app) {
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
    const auto der = refused_der(origin);
    if (!der)
        return nullptr;
    auto details = platform::describe_certificate(*der);
    if (!details)
        return nullptr;
    const auto pinned = pinned_certificate(app, origin);
    return {{"origin", origin},
            {"subject", details->subject},
            {"issuer", details->issuer},
            {"not_before", details->not_before},
            {"not_after", details->not_after},
            {"sha256", display_fingerprint(details->sha256)},
            {"changed", pinned.has_value() && *pinned != details->sha256}};
}

void on_certificate_trusted(std::function<void(const std::string& origin)> listener) {
    trust_listeners().push_back(std::move(listener));
}

void server_certificate_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply) {
    auto address = args.string("address");
    if (!address)
        return reply->reject(address.error());
    auto origin = normalize_server_address(*address);
    if (!origin)
        return reply->resolve("null");
    reply->resolve(refused_certificate_json(app, *origin)
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void trust_certificate_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply) {
    auto origin = args.string("origin");
    if (!origin)
        return reply->reject(origin.error());
    auto shown = args.string("sha256");
    if (!shown)
        return reply->reject(shown.error());
    // Only what this run received from that origin can be pinned; the page merely names it.
    const auto der = refused_der(*origin);
    if (!der)
        return reply->reject(native_text("There is no certificate from %(origin)s to trust.",
                                         {{"origin", *origin}}));
    const std::string fingerprint = platform::sha256_hex(*der);
    log_event(fmt::format("certificate of {}: {}", *origin,
                          normalize_fingerprint(*shown) == fingerprint
                              ? "trusted by the user, pinned (SHA-256 " + fingerprint + ")"
                              : std::string("not trusted, it changed since it was shown")));
    if (normalize_fingerprint(*shown) != fingerprint)
        return reply->reject(native_text(
            "The certificate of %(origin)s has changed. Look at it again.", {{"origin", *origin}}));

    auto pins = current_pins(app);
    pins[*origin] = CertificatePin{fingerprint, platform::to_base64(*der)};
    const auto saved = app.state().set(certificates_state_key, certificate_pins_json(pins));
    // Trusted for this run even when the file could not be written.
    allow_in_web_engine(*origin, *der);
    {
        std::lock_guard guard(refused_lock);
        refused_certificates.erase(*origin);
    }
    for (const auto& listener : trust_listeners())
        listener(*origin);
    if (!saved)
        return reply->reject(
            native_text("Trusted until Zolvane quits; it could not be saved: %(error)s",
                        {{"error", saved.error()}}));
    reply->resolve("null");
}

} // namespace zolvane
