#pragma once
// The update source compiled into this build: each deployment sets its own.

#include <string_view>

namespace zolvane {

// The https address of the release manifest.
std::string_view update_manifest_url();
// Base64 of the whole minisign public-key file that signs releases; empty when the build has
// none, and then every update check fails.
std::string_view update_public_key();

} // namespace zolvane
