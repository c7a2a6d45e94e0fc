/*
 * Reads and writes the pinned-certificate map stored as JSON, and converts SHA-256 fingerprints
 * between their stored and shown spellings. read_certificate_pins drops an entry when its origin
 * is not a bare https origin or its "sha256" or "der" member is missing or not a string. It also
 * drops one whose fingerprint is not already in normalize_fingerprint's form, or whose DER text
 * fails a base64 shape check. certificate_pins_json writes the same members back and leaves out an
 * empty trusted_at.
 */
#include "core/server/certificate_pins.hpp"

#include <cctype>

namespace zolvane {

namespace {

// This checks only the shape: the length must be a multiple of four and every character in the
// base64 alphabet, with "=" accepted at any position.
bool is_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '/' && c != '=')
            return false;
    }
    return true;
}

bool is_https_origin(std::string_view origin) {
    constexpr std::string_view prefix = "https://";
    return origin.starts_with(prefix) && origin.size() > prefix.size() &&
           origin.find('/', prefix.size()) == std::string_view::npos;
}

} // namespace

CertificatePins read_certificate_pins(const nlohmann::json& value) {
    CertificatePins pins;
    if (!value.is_object())
        return pins;
    for (const auto& [origin, entry] : value.items()) {
        if (!is_https_origin(origin) || !entry.is_object())
            continue;
        const auto sha = entry.find("sha256");
        const auto der = entry.find("der");
        if (sha == entry.end() || der == entry.end() || !sha->is_string() || !der->is_string())
            continue;
        auto normal = normalize_fingerprint(sha->get<std::string>());
        // Comparing with the stored text rejects any other spelling, such as "AB:CD…". Only the
        // normal 64 lower-case digits are read back.
        if (!normal || *normal != sha->get<std::string>() || !is_base64(der->get<std::string>()))
            continue;
        CertificatePin pin{*normal, der->get<std::string>(), ""};
        const auto trusted_at = entry.find("trusted_at");
        if (trusted_at != entry.end() && trusted_at->is_string())
            pin.trusted_at = trusted_at->get<std::string>();
        pins.emplace(origin, std::move(pin));
    }
    return pins;
}

nlohmann::json certificate_pins_json(const CertificatePins& pins) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [origin, pin] : pins) {
        value[origin] = {{"sha256", pin.sha256}, {"der", pin.der_base64}};
        if (!pin.trusted_at.empty())
            value[origin]["trusted_at"] = pin.trusted_at;
    }
    return value;
}

std::optional<std::string> normalize_fingerprint(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == ' ')
            continue;
        const auto u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u))
            return std::nullopt;
        hex.push_back(static_cast<char>(std::tolower(u)));
    }
    // Colons and spaces are dropped before counting, so "AB:cd" gives "abcd". Only exactly 64 hex
    // digits (32 bytes) pass.
    if (hex.size() != 64)
        return std::nullopt;
    return hex;
}

std::string display_fingerprint(std::string_view hex) {
    std::string shown;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // A colon goes before every even index except 0, so "abcd" is shown as "AB:CD".
        if (i > 0 && i % 2 == 0)
            shown.push_back(':');
        shown.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i]))));
    }
    return shown;
}

} // namespace zolvane
