/*
 * Defines the version from the ZOLVANE_VERSION macro, which must be defined when this file
 * compiles.
 */
#include "core/updates/app_version.hpp"

namespace zolvane {

const char* const app_version = ZOLVANE_VERSION;

} // namespace zolvane
