/*
 * Checks parsing of the updater's release JSON and the choice of download from it.
 * parse_release_manifest yields a manifest with version, notes, publication date and an optional
 * platforms map, or one of the pinned error strings. select_download then picks url and signature
 * from the first usable key in release_platform_keys. When there is no platforms object, it uses
 * the top-level url and signature instead.
 */
#include "core/updates/release_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zolvane {
namespace {

using ::testing::StartsWith;

// Returned when a platforms object exists but no listed key has a usable entry; it lists the keys
// in the order they are tried.
const std::string fallback_error = "None of the fallback platforms `[\"linux-x86_64-appimage\", "
                                   "\"linux-x86_64\"]` were found in the response `platforms` "
                                   "object";

// Parses and selects in one step and passes a parse error through unchanged, so cases can compare
// either kind of error.
Result<ReleaseDownload> download_of(const std::string& json) {
    auto manifest = parse_release_manifest(json);
    if (!manifest)
        return fail(manifest.error());
    return select_download(*manifest, release_platform_keys);
}

TEST(ReleaseManifest, ReadsAllFields) {
    const auto manifest = parse_release_manifest(R"({
        "version": "0.8.0-rc.1", "notes": "Fixes", "pub_date": "2026-11-02T10:20:30.5+01:00",
        "platforms": {"linux-x86_64": {"url": "https://u/x.AppImage", "signature": "c2ln"}}})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    // version is held as a parsed value whose text() gives back the original string, prerelease
    // part included.
    EXPECT_EQ(manifest->version.text(), "0.8.0-rc.1");
    EXPECT_EQ(manifest->notes, "Fixes");
    // pub_date is kept as the original text once checked, not rewritten.
    EXPECT_EQ(manifest->pub_date, "2026-11-02T10:20:30.5+01:00");
    ASSERT_TRUE(manifest->platforms.has_value());
    EXPECT_EQ(manifest->platforms->at("linux-x86_64").url, "https://u/x.AppImage");
}

TEST(ReleaseManifest, RefusesBadDocuments) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Type errors name the field and the expected JSON type. A version needs major.minor.patch, so
    // a lone 8 fails as a bad value, and a non-object top level gets its own message.
    for (const Case& c : {
             Case{R"({"notes": "x"})", "missing field `version`"},
             Case{R"({"version": 8})", "invalid type for `version`: expected a string"},
             Case{R"({"version": "8"})", "invalid value for `version`: expected major.minor.patch"},
             Case{R"({"version": "0.8.0", "notes": 1})",
                  "invalid type for `notes`: expected a string"},
             Case{R"({"version": "0.8.0", "platforms": []})",
                  "invalid type for `platforms`: expected an object"},
             Case{R"([1])", "the release JSON is not an object"},
         }) {
        SCOPED_TRACE(c.json);
        const auto manifest = parse_release_manifest(c.json);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error(), c.error);
    }
    // A cut-off document fails in the JSON parser; only the prefix is fixed, since the rest of the
    // message comes from the parser.
    const auto broken = parse_release_manifest("{\"version\": ");
    ASSERT_FALSE(broken.has_value());
    EXPECT_THAT(broken.error(), StartsWith("the release JSON is not valid: "));
}

TEST(ReleaseManifest, PubDateMustBeRfc3339) {
    // The accepted forms include lower-case t and z, a space in place of T, fractional seconds, a
    // leap second of 60, and a leap day in a leap year.
    for (const char* good : {"2026-01-31T00:00:00Z", "2024-02-29T23:59:60z",
                             "2026-12-12 13:48:32.123456-05:30", "2026-06-30t12:00:00+00:00"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(check_rfc3339(good).has_value());
    }
    struct Case {
        const char* text;
        const char* reason;
    };
    for (const Case& c : {
             Case{"2026-1-01T00:00:00Z", "expected a date of the form YYYY-MM-DD"},
             Case{"2026-13-01T00:00:00Z", "month out of range"},
             Case{"2025-02-29T00:00:00Z", "day out of range"},
             Case{"2026-04-31T00:00:00Z", "day out of range"},
             Case{"2026-01-01", "expected \"T\" between the date and the time"},
             Case{"2026-01-01T24:00:00Z", "hour out of range"},
             Case{"2026-01-01T00:60:00Z", "minute out of range"},
             Case{"2026-01-01T00:00:61Z", "second out of range"},
             Case{"2026-01-01T00:00:00", "expected a time zone offset (Z or ±hh:mm)"},
             Case{"2026-01-01T00:00:00.Z", "expected digits after the decimal point"},
             Case{"2026-01-01T00:00:00+0100", "expected a time zone offset (Z or ±hh:mm)"},
             Case{"2026-01-01T00:00:00+24:00", "time zone offset out of range"},
             Case{"2026-01-01T00:00:00Zjunk", "trailing characters after the date-time"},
         }) {
        // Each bad pub_date is wrapped in a minimal manifest, so the reason arrives prefixed with
        // the field name. Day limits follow the month and the leap year, seconds allow 60 but not
        // 61, and the offset needs a colon and hours below 24.
        SCOPED_TRACE(c.text);
        const auto manifest = parse_release_manifest(
            std::string(R"({"version": "0.8.0", "pub_date": ")") + c.text + "\"}");
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error(), std::string("invalid value for `pub_date`: ") + c.reason);
    }
}

TEST(ReleaseManifest, PlatformKeysAreTriedInOrder) {
    struct Case {
        const char* name;
        const char* platforms;
        const char* url; // nullptr: the fallback error
    };
    for (const Case& c : {
             Case{"only linux-x86_64", R"({"linux-x86_64": {"url": "B", "signature": "s"}})", "B"},
             Case{"only the appimage key",
                  R"({"linux-x86_64-appimage": {"url": "A", "signature": "s"}})", "A"},
             Case{"both", R"({"linux-x86_64": {"url": "B", "signature": "s"},
                              "linux-x86_64-appimage": {"url": "A", "signature": "s"}})",
                  "A"},
             Case{"appimage key without signature",
                  R"({"linux-x86_64-appimage": {"url": "A"},
                      "linux-x86_64": {"url": "B", "signature": "s"}})",
                  "B"},
             Case{"appimage key without url",
                  R"({"linux-x86_64-appimage": {"signature": "s"},
                      "linux-x86_64": {"url": "B", "signature": "s"}})",
                  "B"},
             Case{"neither", R"({"darwin-aarch64": {"url": "C", "signature": "s"}})", nullptr},
             Case{"empty", R"({})", nullptr},
             Case{"incomplete records",
                  R"({"linux-x86_64-appimage": {"url": "A"}, "linux-x86_64": 3})", nullptr},
         }) {
        // Keys are tried in release_platform_keys order, the appimage key first. An entry counts
        // only with both url and signature, so an incomplete entry is skipped for the next key; an
        // entry that is not an object, such as 3, is skipped as well.
        SCOPED_TRACE(c.name);
        // The top-level url T and signature t are present but unused once platforms exists, so the
        // fallback error still appears when no platform key fits.
        const auto download = download_of(
            std::string(R"({"version": "0.8.0", "url": "T", "signature": "t", "platforms": )") +
            c.platforms + "}");
        if (c.url) {
            ASSERT_TRUE(download.has_value()) << download.error();
            EXPECT_EQ(download->url, c.url);
            EXPECT_EQ(download->signature, "s");
        } else {
            ASSERT_FALSE(download.has_value());
            EXPECT_EQ(download.error(), fallback_error);
        }
    }
}

TEST(ReleaseManifest, WithoutPlatformsTheTopLevelPairIsUsed) {
    // Without a platforms object the top-level pair is used, and each missing field has its own
    // error.
    const auto download = download_of(R"({"version": "0.8.0", "url": "T", "signature": "t"})");
    ASSERT_TRUE(download.has_value()) << download.error();
    EXPECT_EQ(download->url, "T");
    EXPECT_EQ(download->signature, "t");

    const auto no_url = download_of(R"({"version": "0.8.0", "signature": "t"})");
    ASSERT_FALSE(no_url.has_value());
    EXPECT_EQ(no_url.error(), "the `url` field was not set on the updater response");

    const auto no_signature = download_of(R"({"version": "0.8.0", "url": "T"})");
    ASSERT_FALSE(no_signature.has_value());
    EXPECT_EQ(no_signature.error(), "the `signature` field was not set on the updater response");
}

} // namespace
} // namespace zolvane
