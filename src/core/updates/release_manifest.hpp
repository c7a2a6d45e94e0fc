#pragma once
// The release manifest that the update server publishes, and the choice of the download for
// this platform.

#include "core/result.hpp"
#include "core/updates/semver.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolvane {

struct ReleaseDownload {
    std::string url;
    std::string signature; // base64 of the whole minisign signature text
};

struct ReleaseManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date; // checked to be RFC 3339
    // Platform key → record; a record lacking the url or the signature is kept empty there.
    std::optional<std::map<std::string, ReleaseDownload, std::less<>>> platforms;
    std::optional<std::string> url;       // used without `platforms`
    std::optional<std::string> signature; // used without `platforms`
};

// The keys this build looks up, best first.
inline constexpr std::string_view release_platform_keys[] = {"linux-x86_64-appimage",
                                                             "linux-x86_64"};

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text);

// The download for the first of `keys` with both a url and a signature, or the top-level pair
// when the manifest has no `platforms`.
Result<ReleaseDownload> select_download(const ReleaseManifest& manifest,
                                        std::span<const std::string_view> keys);

// Empty on success, else the reason the text is not an RFC 3339 date-time.
Result<void> check_rfc3339(std::string_view text);

} // namespace zolvane
