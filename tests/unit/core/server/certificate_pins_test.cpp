// Pinned certificates as kept in the state file.
#include "core/server/certificate_pins.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zolvane {
namespace {

const std::string hex_a(64, 'a');
const std::string hex_b = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(CertificatePins, RoundTripThroughTheStateValue) {
    CertificatePins pins;
    pins["https://127.0.0.1:8443"] = {hex_a, "AAEC", ""};
    pins["https://chat.example"] = {hex_b, "MIIB+w==", "2026-12-13T08:55:00Z"};
    const auto value = certificate_pins_json(pins);
    EXPECT_EQ(value["https://chat.example"]["sha256"], hex_b);
    EXPECT_EQ(value["https://chat.example"]["der"], "MIIB+w==");
    EXPECT_EQ(value["https://chat.example"]["trusted_at"], "2026-12-13T08:55:00Z");
    // An entry without a date stays without one.
    EXPECT_FALSE(value["https://127.0.0.1:8443"].contains("trusted_at"));
    EXPECT_EQ(read_certificate_pins(value), pins);
}

TEST(CertificatePins, EntriesWithoutADateAreStillRead) {
    const auto value = nlohmann::json::parse(R"({
        "https://old.example": {"sha256": ")" +
                                             hex_a + R"(", "der": "AAEC"},
        "https://odd.example": {"sha256": ")" +
                                             hex_b + R"(", "der": "AAEC", "trusted_at": 5}
    })");
    const auto pins = read_certificate_pins(value);
    ASSERT_EQ(pins.size(), 2U);
    EXPECT_EQ(pins.at("https://old.example").trusted_at, "");
    EXPECT_EQ(pins.at("https://odd.example").trusted_at, "");
    EXPECT_EQ(pins.at("https://old.example").sha256, hex_a);
}

TEST(CertificatePins, LeaveOutWhatIsNotAPin) {
    const auto value = nlohmann::json::parse(R"({
        "https://good.example": {"sha256": ")" +
                                             hex_a + R"(", "der": "AAEC"},
        "http://plain.example": {"sha256": ")" +
                                             hex_a + R"(", "der": "AAEC"},
        "https://path.example/x": {"sha256": ")" +
                                             hex_a + R"(", "der": "AAEC"},
        "https://short.example": {"sha256": "abcd", "der": "AAEC"},
        "https://upper.example": {"sha256": ")" +
                                             std::string(64, 'A') + R"(", "der": "AAEC"},
        "https://nobytes.example": {"sha256": ")" +
                                             hex_a + R"("},
        "https://badbytes.example": {"sha256": ")" +
                                             hex_a + R"(", "der": "not base64!"},
        "https://number.example": 7
    })");
    const auto pins = read_certificate_pins(value);
    ASSERT_EQ(pins.size(), 1U);
    EXPECT_TRUE(pins.contains("https://good.example"));
    EXPECT_TRUE(read_certificate_pins(nullptr).empty());
    EXPECT_TRUE(read_certificate_pins(nlohmann::json::array()).empty());
}

TEST(Fingerprints, NormalizedFromTheUsualSpellings) {
    const struct {
        std::string text;
        std::optional<std::string> normal;
    } cases[] = {
        {hex_b, hex_b},
        {"01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
         "AB:CD:EF",
         hex_b},
        {"0123 4567 89AB CDEF 0123 4567 89ab cdef 0123 4567 89ab cdef 0123 4567 89ab cdef", hex_b},
        {hex_b.substr(2), std::nullopt},
        {hex_b + "00", std::nullopt},
        {"g" + hex_b.substr(1), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(normalize_fingerprint(test.text), test.normal) << test.text;
}

TEST(Fingerprints, ShownAsColonSeparatedPairs) {
    EXPECT_EQ(display_fingerprint("0a1b2c"), "0A:1B:2C");
    EXPECT_EQ(normalize_fingerprint(display_fingerprint(hex_b)), hex_b);
}

} // namespace
} // namespace zolvane
