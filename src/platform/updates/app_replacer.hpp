#pragma once
// Swaps the installed program file for a new one in one step, so that its path always holds
// either the old program or the whole new one.

#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace zolvane {

// The installed AppImage when our runtime started us (see appimage_launch), else the running
// program file.
std::filesystem::path installed_app_path();

// Whether this process was started by the runtime of our own AppImage.
bool running_from_appimage();

// Puts `contents` at `app` with the permissions of the file there now. The new file is written
// in full beside the app under a temporary name of its own, flushed, checked to be an AppImage,
// and renamed over the app; on failure the temporary file is removed and the app stays as it
// was.
Result<void> replace_app(const std::filesystem::path& app, std::string_view contents);

} // namespace zolvane
