/*
 * Converts certificates between DER bytes and GIO objects and describes them for display.
 * certificate_from_der wraps the DER in PEM text for GIO's parser, and describe_certificate uses
 * it to read subject, issuer and validity dates, then hashes the DER it was given.
 */
#include "platform/network/tls_certificate.hpp"

namespace zolvane::platform {

namespace {

struct DateTimeUnref {
    void operator()(GDateTime* time) const { g_date_time_unref(time); }
};

// Converts to UTC first so the formatted time matches its label; no time gives an empty string.
std::string utc_minutes(GDateTime* time) {
    if (!time)
        return "";
    std::unique_ptr<GDateTime, DateTimeUnref> utc(g_date_time_to_utc(time));
    GCharPtr text(g_date_time_format(utc.get(), "%Y-%m-%d %H:%M UTC"));
    return text ? text.get() : "";
}

std::string owned_text(gchar* text) {
    GCharPtr owned(text);
    return owned ? owned.get() : "";
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    GCharPtr hex(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return hex ? hex.get() : "";
}

std::string to_base64(std::string_view bytes) {
    return owned_text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
}

std::optional<std::string> from_base64(std::string_view text) {
    // Copied so the decoder gets a NUL-terminated string; a result of zero bytes counts as
    // failure, so empty text gives none.
    const std::string terminated(text);
    gsize length = 0;
    GCharPtr data(reinterpret_cast<gchar*>(g_base64_decode(terminated.c_str(), &length)));
    if (!data || length == 0)
        return std::nullopt;
    return std::string(data.get(), length);
}

std::string certificate_der(GTlsCertificate* certificate) {
    if (!certificate)
        return "";
    GByteArray* raw = nullptr;
    // g_object_get hands back its own reference to the byte array, released once the bytes are
    // copied.
    g_object_get(certificate, "certificate", &raw, nullptr);
    if (!raw)
        return "";
    std::string der(reinterpret_cast<const char*>(raw->data), raw->len);
    g_byte_array_unref(raw);
    return der;
}

Result<GObjectPtr<GTlsCertificate>> certificate_from_der(std::string_view der) {
    const std::string body = to_base64(der);
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // Base64 split into 64-character lines: 1000 DER bytes give 1336 characters, so 20 full lines
    // and one of 56.
    for (std::size_t at = 0; at < body.size(); at += 64)
        pem += body.substr(at, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    GError* raw = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), &raw);
    GErrorPtr error(raw);
    if (!certificate)
        return fail(error ? error->message : "not a certificate");
    return adopt(certificate);
}

Result<CertificateDetails> describe_certificate(std::string_view der) {
    auto certificate = certificate_from_der(der);
    if (!certificate)
        return fail(certificate.error());
    GTlsCertificate* cert = certificate->get();
    CertificateDetails details;
    details.subject = owned_text(g_tls_certificate_get_subject_name(cert));
    details.issuer = owned_text(g_tls_certificate_get_issuer_name(cert));
    // Both dates come with a reference of their own, dropped after formatting; either may be
    // absent.
    GDateTime* before = g_tls_certificate_get_not_valid_before(cert);
    GDateTime* after = g_tls_certificate_get_not_valid_after(cert);
    details.not_before = utc_minutes(before);
    details.not_after = utc_minutes(after);
    if (before)
        g_date_time_unref(before);
    if (after)
        g_date_time_unref(after);
    details.sha256 = sha256_hex(der);
    return details;
}

} // namespace zolvane::platform
