/*
 * Handles a download's files on disk. Each download writes into a private mkdtemp folder whose
 * name is the prefix plus six characters. When the download finishes, the file gets a free name in
 * the download folder through a hard link or a non-replacing rename, tried over numbered names,
 * and the private folder is removed. When both fail, the folder is renamed to a visible name and
 * kept. Removal works through open directory descriptors with no-follow checks, an owner check and
 * an inode check. FileNaming lets both naming steps be swapped out.
 */
#include "platform/web/download_files.hpp"

#include "core/desktop/download_name.hpp"
#include "core/text/os_error.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zolvane::platform {

namespace {

// Caps the numbered names tried at 0 to 9999; when every one exists the error is EEXIST.
constexpr unsigned max_attempts = 10000;
// Matches both the six X's of the mkdtemp template and the length test in
// is_download_workspace_name.
constexpr std::size_t random_part = 6;

int system_link(const char* from, const char* to) {
    return ::link(from, to);
}

// Called through syscall directly; like link, it returns -1 and sets errno on failure, which
// name_with relies on.
int system_rename_noreplace(const char* from, const char* to) {
    return static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

// Removes everything inside the open folder `fd`, never following a link (a link is removed
// as the link it is). Closes `fd`.
void empty_folder(int fd) {
    // On success fdopendir owns fd and closedir closes it; on failure fd is closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder look like a link, so it is unlinked rather
        // than descended into. Entries that vanish meanwhile are skipped.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW refuses a link swapped in after the fstatat; the recursion then goes as
            // deep as the folder tree.
            const int inner =
                ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0)
                empty_folder(inner);
            ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Removes the private folder `name` inside the open folder `parent` when it is ours.
bool remove_workspace_at(int parent, const char* name) {
    struct stat info {};
    // Only a real folder (not a link) owned by the effective user qualifies; anything else returns
    // false untouched.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The folder opened must be the one looked at (not swapped for another meanwhile).
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        ::close(fd);
        return false;
    }
    // empty_folder closes fd, so it is not closed again here.
    empty_folder(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Tries the numbered names of `name` in `folder` with `step` until one is free.
std::filesystem::path name_with(int (*step)(const char*, const char*),
                                const std::filesystem::path& file,
                                const std::filesystem::path& folder, const std::string& name,
                                int& error) {
    // Stops at the first success. Any error other than EEXIST ends the search with that errno, so
    // a caller can try another step.
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        const auto target = folder / numbered_file_name(name, attempt);
        if (step(file.c_str(), target.c_str()) == 0)
            return target;
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    error = EEXIST;
    return {};
}

} // namespace

// ".zolvane-download-a1B2c3" passes; a tail of five characters, or one containing "-", does not.
bool is_download_workspace_name(std::string_view name) {
    if (!name.starts_with(download_workspace_prefix) ||
        name.size() != download_workspace_prefix.size() + random_part)
        return false;
    for (char c : name.substr(download_workspace_prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

FileNaming system_file_naming() {
    return {&system_link, &system_rename_noreplace};
}

// A failure to create the folder is ignored here; mkdtemp then reports it. mkdtemp fills the X's
// in place, so `pattern` becomes the new folder's path.
Result<std::filesystem::path> make_download_workspace(const std::filesystem::path& folder) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::string pattern =
        (folder / (std::string(download_workspace_prefix) + std::string(random_part, 'X')))
            .string();
    if (!::mkdtemp(pattern.data()))
        return fail(os_error_text(errno));
    return std::filesystem::path(pattern);
}

void remove_download_workspace(const std::filesystem::path& workspace) {
    // The parent is opened once, so the checks and the removal in remove_workspace_at refer to the
    // same folder.
    const int parent = ::open(workspace.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    remove_workspace_at(parent, workspace.filename().c_str());
    ::close(parent);
}

// Names are gathered first and removed afterwards, so no entries are deleted while readdir walks
// the folder. Each successful removal adds one.
unsigned remove_download_leftovers(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> ours;
    while (dirent* entry = ::readdir(dir))
        if (is_download_workspace_name(entry->d_name))
            ours.emplace_back(entry->d_name);
    unsigned removed = 0;
    for (const auto& name : ours)
        removed += remove_workspace_at(::dirfd(dir), name.c_str());
    ::closedir(dir);
    return removed;
}

FinishedFile name_finished_download(const std::filesystem::path& workspace,
                                    const std::filesystem::path& file,
                                    const std::filesystem::path& folder, const std::string& name,
                                    const FileNaming& naming) {
    FinishedFile finished;
    int error = 0;
    // A hard link never replaces an existing name; the workspace then goes.
    if (auto linked = name_with(naming.link, file, folder, name, error); !linked.empty()) {
        remove_download_workspace(workspace);
        finished.outcome = FinishedFile::Outcome::named;
        finished.path = linked;
        return finished;
    }
    // No hard links here (or no room for one): a rename that never replaces.
    const int link_error = error;
    if (auto renamed = name_with(naming.rename_noreplace, file, folder, name, error);
        !renamed.empty()) {
        remove_download_workspace(workspace);
        finished.outcome = FinishedFile::Outcome::named;
        finished.path = renamed;
        return finished;
    }
    // A rename the file system cannot do says less than why the link failed.
    finished.reason = os_error_text(error == EINVAL || error == ENOSYS ? link_error : error);
    // Kept where it is, under names the user sees and our start-up clean-up never takes.
    std::filesystem::path kept_folder = workspace;
    // ".zolvane-download-a1B2c3" becomes "zolvane-download-a1B2c3", which
    // is_download_workspace_name rejects. The plain rename covers file systems that refuse
    // renameat2.
    const std::string visible = workspace.filename().string().substr(1); // without the leading dot
    if (naming.rename_noreplace(workspace.c_str(), (folder / visible).c_str()) == 0 ||
        ::rename(workspace.c_str(), (folder / visible).c_str()) == 0)
        kept_folder = folder / visible;
    // The file keeps its in-workspace name unless the rename below can give it the plain name
    // inside the kept folder.
    std::filesystem::path kept = kept_folder / file.filename();
    const auto plain = kept_folder / numbered_file_name(name, 0);
    if (plain != kept && ::rename(kept.c_str(), plain.c_str()) == 0)
        kept = plain;
    std::error_code exists_error;
    // When the file cannot be found, the outcome is failed, with `reason` from the naming error
    // and an empty path.
    if (!std::filesystem::exists(kept, exists_error)) {
        finished.outcome = FinishedFile::Outcome::failed;
        return finished;
    }
    finished.outcome = FinishedFile::Outcome::kept;
    finished.path = kept;
    return finished;
}

} // namespace zolvane::platform
