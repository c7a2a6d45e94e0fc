#pragma once
// The files of a download on disk. Each download is written inside a private folder of its
// own (made by mkdtemp, 0700, a name nobody can guess or plant beforehand) in the download
// folder; the finished file is then given its plain name beside it without ever replacing
// another file, and kept rather than lost when that fails. Folders of ours left by an earlier
// run (a quit, a crash) are removed; nothing here follows a symbolic link. Any thread.

#include "core/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace zolvane::platform {

// Our private folders are ".zolvane-download-XXXXXX" (six characters of mkdtemp's).
inline constexpr std::string_view download_workspace_prefix = ".zolvane-download-";
// The name of the file inside a private folder while it is written.
inline constexpr std::string_view download_workspace_file = "download";

// Whether `name` is one of our private folders' names.
bool is_download_workspace_name(std::string_view name);

// Makes a new private folder inside `folder` (made when missing).
Result<std::filesystem::path> make_download_workspace(const std::filesystem::path& folder);

// Removes one private folder and what is in it; a symbolic link or a folder of another
// owner in its place is left alone.
void remove_download_workspace(const std::filesystem::path& workspace);

// Removes every private folder of ours in `folder`: the name pattern, a real folder (not a
// link) and our own user as owner. The number removed.
unsigned remove_download_leftovers(const std::filesystem::path& folder);

// The two ways a finished file gets its name; tests put failing ones in their place.
struct FileNaming {
    // link(2): makes `to` without replacing anything.
    int (*link)(const char* from, const char* to);
    // renameat2(2) with RENAME_NOREPLACE.
    int (*rename_noreplace)(const char* from, const char* to);
};
FileNaming system_file_naming();

struct FinishedFile {
    enum class Outcome {
        named,  // `path` is the file under its plain (or numbered) name
        kept,   // it could not be named: `path` is where it is kept, `reason` says why
        failed, // it is gone or never was: `reason` says why
    };
    Outcome outcome = Outcome::failed;
    std::filesystem::path path;
    std::string reason;
};

// Gives the finished `file` (inside `workspace`) the name `name` in `folder`, or "name (1)"…
// when that exists: by a hard link, else (the file system has none, is full, …) by a rename
// that never replaces. When both fail the workspace is made visible (its name without the
// leading dot) and the file in it gets its plain name; the file is never deleted.
FinishedFile name_finished_download(const std::filesystem::path& workspace,
                                    const std::filesystem::path& file,
                                    const std::filesystem::path& folder, const std::string& name,
                                    const FileNaming& naming = system_file_naming());

} // namespace zolvane::platform
