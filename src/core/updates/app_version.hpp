#pragma once
// The version this build calls itself. It lives in one translation unit, so that a build of
// another version recompiles that file alone.

namespace zolvane {

extern const char* const app_version;

} // namespace zolvane
