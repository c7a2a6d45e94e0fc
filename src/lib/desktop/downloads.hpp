#pragma once
// Downloads started by the saved server's pages go to the user's download folder; every
// other download is refused. The end of each is told as a desktop notification.

#include "lib/app/app_state.hpp"

#include <filesystem>

namespace zolvane {

// The XDG download folder (user-dirs.dirs), else ~/Downloads.
std::filesystem::path download_folder();

// Main thread, once the shell exists.
void start_downloads(App& app);

} // namespace zolvane
