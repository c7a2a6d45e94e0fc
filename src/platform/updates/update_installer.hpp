#pragma once
// The update installer: reads the release manifest, offers only a newer release, downloads it
// into memory, verifies its minisign signature and replaces the installed AppImage.

#include "core/result.hpp"
#include "core/updates/minisign.hpp"
#include "core/updates/release_manifest.hpp"
#include "core/updates/semver.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zolvane {

struct UpdateSettings {
    // https only. "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" (also
    // URL-encoded) are replaced by the running version and the three values below.
    std::string manifest_url;
    std::string public_key; // base64 of the whole minisign public-key file
    std::string running_version;
    std::optional<std::string> ca_file; // tests only: trust this CA instead of the system's
    // Looked up in the manifest's `platforms`, best first.
    std::vector<std::string> platform_keys{std::begin(release_platform_keys),
                                           std::end(release_platform_keys)};
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string bundle_type = "appimage";
    std::chrono::milliseconds manifest_deadline{30000};
    std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
    std::size_t max_manifest_size = 1024 * 1024;
    std::size_t max_download_size = 512 * 1024 * 1024;
    std::size_t max_unpacked_size = 1024 * 1024 * 1024;
};

struct AvailableUpdate {
    std::string version;
    std::string url;
    std::string signature; // base64 of the whole minisign signature text
};

class UpdateInstaller {
public:
    // Fails on a manifest URL that is not https, a running version that is not a semantic
    // version or a public key that cannot be read.
    static Result<UpdateInstaller> create(UpdateSettings settings);

    // The newer release, or nothing when the manifest is answered with 204 or names a version
    // that is not above the running one.
    Result<std::optional<AvailableUpdate>> check() const;

    // Downloads and verifies the release, then replaces `app`. Nothing is written before the
    // signature and its signed version are accepted.
    Result<void> download_and_install(const AvailableUpdate& update,
                                      const std::filesystem::path& app) const;
    // The same for the installed app (our AppImage, else the running program file).
    Result<void> download_and_install(const AvailableUpdate& update) const;

    const std::string& manifest_url() const { return m_manifest_url; }

private:
    UpdateInstaller(UpdateSettings settings, std::string manifest_url, SemVer running,
                    MinisignPublicKey key);

    UpdateSettings m_settings;
    std::string m_manifest_url;
    SemVer m_running;
    MinisignPublicKey m_key;
};

} // namespace zolvane
