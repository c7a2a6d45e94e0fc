#pragma once
// Swaps the installed program file for a new one without ever leaving the path empty on
// failure.

#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace zolvane {

// The installed AppImage: $APPIMAGE when set, else the running program file.
std::filesystem::path installed_app_path();

// Whether this process was started from an AppImage ($APPIMAGE is set by its runtime).
bool running_from_appimage();

// Puts `contents` at `app` with the permissions of the file there now. A new private (0700)
// folder is made on the app's file system (in the temporary folder, the user's cache folder or
// the app's own folder, the first that shares it); the new file is written there in full, the
// old file is moved there, and the new one moved into place. On failure the old file is moved
// back; the app's path never holds a partly written file.
Result<void> replace_app(const std::filesystem::path& app, std::string_view contents);

} // namespace zolvane
