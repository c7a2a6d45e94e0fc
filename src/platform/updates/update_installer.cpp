/*
 * Builds an updater from settings, checks a release manifest over HTTPS and installs a newer
 * release. create() fills the manifest URL's placeholders, requires https, and parses the running
 * version and the minisign key. check() fetches and parses the manifest, compares versions and
 * picks a download for the platform keys. download_and_install() fetches the release, verifies its
 * signature for the version, unpacks it when it is gzip, and hands the AppImage to replace_app.
 */
#include "platform/updates/update_installer.hpp"

#include "core/updates/release_manifest.hpp"
#include "platform/network/http_client.hpp"
#include "platform/updates/app_replacer.hpp"
#include "platform/updates/release_archive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zolvane {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Resumes after the inserted text, so a value containing `from` is not replaced again;
    // replacing "a" with "aa" in "a" gives "aa" and stops.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Both "{{name}}" and its URL-encoded forms "%7B%7Bname%7D%7D" (either case of hex digits).
void replace_field(std::string& url, std::string_view name, std::string_view value) {
    // In fmt "{{{{{}}}}}" yields "{{" + name + "}}", for example "{{arch}}".
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
    // Mixed-case encodings such as "%7b%7B" are left as they are.
    replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// A GET that only ever speaks HTTPS, trusting the CA the settings name (if any).
Result<HttpResponse> https_get(std::string url, std::string accept,
                               std::chrono::milliseconds deadline, std::size_t max_body,
                               const std::optional<std::string>& ca_file) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", std::move(accept)}};
    request.deadline = deadline;
    request.max_body = max_body;
    request.ca_file = ca_file;
    request.https_only = true;
    return http_get(request);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

UpdateInstaller::UpdateInstaller(UpdateSettings settings, std::string manifest_url, SemVer running,
                                 MinisignPublicKey key)
    : m_settings(std::move(settings)), m_manifest_url(std::move(manifest_url)),
      m_running(std::move(running)), m_key(key) {}

Result<UpdateInstaller> UpdateInstaller::create(UpdateSettings settings) {
    std::string url = settings.manifest_url;
    replace_field(url, "current_version", settings.running_version);
    replace_field(url, "target", settings.target);
    replace_field(url, "arch", settings.arch);
    replace_field(url, "bundle_type", settings.bundle_type);
    // Checked after substitution, on the address that will actually be fetched.
    if (!is_https(url))
        return fail(fmt::format("the update manifest address must use https: {}", url));

    auto running = parse_semver(settings.running_version);
    if (!running)
        return fail(fmt::format("invalid running version {}: {}", settings.running_version,
                                running.error()));
    // An empty key gets its own message before any parsing is tried.
    if (settings.public_key.empty())
        return fail("this build has no update signing key");
    auto key = parse_minisign_public_key(settings.public_key);
    if (!key)
        return fail(key.error());
    return UpdateInstaller(std::move(settings), std::move(url), std::move(*running), *key);
}

Result<std::optional<AvailableUpdate>> UpdateInstaller::check() const {
    auto response = https_get(m_manifest_url, "application/json", m_settings.manifest_deadline,
                              m_settings.max_manifest_size, m_settings.ca_file);
    if (!response)
        return fail(response.error());
    // 204 is tested first because it is also a 2xx and would otherwise go on to parsing.
    if (response->status == 204)
        return std::nullopt;
    if (!is_success(response->status))
        return fail("Could not fetch a valid release JSON from the remote");

    auto manifest = parse_release_manifest(response->body);
    if (!manifest)
        return fail(manifest.error());
    // A manifest version at or below the running one by semver precedence gives no update; for
    // example, 1.2.0 against a running 1.2.0.
    if (compare_precedence(manifest->version, m_running) <= 0)
        return std::nullopt;

    // The views point into m_settings and only need to live for this call.
    std::vector<std::string_view> keys(m_settings.platform_keys.begin(),
                                       m_settings.platform_keys.end());
    auto download = select_download(*manifest, keys);
    if (!download)
        return fail(download.error());
    return AvailableUpdate{manifest->version.text(), std::move(download->url),
                           std::move(download->signature)};
}

Result<void> UpdateInstaller::download_and_install(const AvailableUpdate& update,
                                                   const std::filesystem::path& app) const {
    auto response = https_get(update.url, "application/octet-stream", m_settings.download_deadline,
                              m_settings.max_download_size, m_settings.ca_file);
    if (!response)
        return fail(response.error());
    if (!is_success(response->status))
        return fail(fmt::format("Download request failed with status: {}", response->status));

    const std::string& release = response->body;
    // The signature covers the downloaded bytes as received, compressed or not, and is checked
    // against update.version before anything is unpacked or written.
    if (auto verified =
            verify_release_signature(bytes_of(release), update.signature, m_key, update.version);
        !verified)
        return fail(verified.error());

    // Content that is not gzip is taken as the AppImage itself; replace_app still checks it.
    if (!is_gzip(bytes_of(release)))
        return replace_app(app, release);
    // max_unpacked_size limits the extracted file apart from the download limit.
    auto appimage = extract_appimage(bytes_of(release), m_settings.max_unpacked_size);
    if (!appimage)
        return fail(appimage.error());
    return replace_app(app, *appimage);
}

Result<void> UpdateInstaller::download_and_install(const AvailableUpdate& update) const {
    // The installed path is looked up at each call.
    return download_and_install(update, installed_app_path());
}

} // namespace zolvane
