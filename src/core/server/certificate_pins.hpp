#pragma once
// Pinned certificates of self-hosted servers, as kept under the state file's key
// "certificates": one entry per origin,
// {"<origin>": {"sha256": "<hex>", "der": "<base64>", "trusted_at": "2026-12-13T08:55:00Z"}}
// ("trusted_at" is missing from entries made before it was kept).

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

inline constexpr const char* certificates_state_key = "certificates";

struct CertificatePin {
    std::string sha256;     // of the certificate's DER bytes: 64 lower-case hex digits
    std::string der_base64; // the certificate itself, for the web engine's exception
    std::string trusted_at; // when the user trusted it (UTC, ISO 8601); empty when unknown

    bool operator==(const CertificatePin&) const = default;
};

// Origin ("https://host[:port]") to pin. Entries that are not well formed are left out.
using CertificatePins = std::map<std::string, CertificatePin, std::less<>>;

CertificatePins read_certificate_pins(const nlohmann::json& value);
nlohmann::json certificate_pins_json(const CertificatePins& pins);

// 64 lower-case hex digits from a fingerprint in any usual spelling (either case, with or
// without colons or spaces); nothing when it is not a SHA-256 fingerprint.
std::optional<std::string> normalize_fingerprint(std::string_view text);

// "AB:CD:…": upper-case byte pairs joined by colons, as certificate viewers show them.
std::string display_fingerprint(std::string_view hex);

} // namespace zolvane
