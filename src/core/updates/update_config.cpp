/*
 * Hands out the manifest address and the key as text fixed at compile time.
 */
#include "core/updates/update_config.hpp"

namespace zolvane {

std::string_view update_manifest_url() {
    return ZOLVANE_UPDATE_MANIFEST_URL;
}

std::string_view update_public_key() {
    return ZOLVANE_UPDATE_PUBLIC_KEY;
}

} // namespace zolvane
