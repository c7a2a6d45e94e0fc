#pragma once
// Downloads started by the saved server's top document go to the user's download folder;
// every other download is refused, and so are those a page starts beyond a few without the
// user's click. The end of each is told as a desktop notification while notifications are on.

#include "lib/app/app_state.hpp"

#include <filesystem>

namespace zolvane {

// The XDG download folder (user-dirs.dirs), else ~/Downloads.
std::filesystem::path download_folder();

// Main thread, once the shell exists: removes what earlier runs left in the download folder.
void start_downloads(App& app);
// Main thread, on quit: ends the running downloads and removes their unfinished files.
void end_downloads();
// How many downloads were refused in this run.
unsigned refused_downloads();

} // namespace zolvane
