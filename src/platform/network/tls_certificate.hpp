#pragma once
// X.509 certificates as the user sees them (names, validity, SHA-256 fingerprint), and the
// conversions between their DER bytes and GIO's certificate objects.

#include "core/result.hpp"
#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

namespace zolvane::platform {

struct CertificateDetails {
    std::string subject;    // "CN=chat.example,O=…"
    std::string issuer;     // the same for a self-signed certificate
    std::string not_before; // "2026-12-13 01:50 UTC"
    std::string not_after;
    std::string sha256; // of the DER bytes: 64 lower-case hex digits
};

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

std::string to_base64(std::string_view bytes);
std::optional<std::string> from_base64(std::string_view text);

// The DER bytes of a certificate object (empty when it has none).
std::string certificate_der(GTlsCertificate* certificate);
// A certificate object for DER bytes, or the reason there is none.
Result<GObjectPtr<GTlsCertificate>> certificate_from_der(std::string_view der);

Result<CertificateDetails> describe_certificate(std::string_view der);

} // namespace zolvane::platform
