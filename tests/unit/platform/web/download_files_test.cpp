/*
 * Checks the download helpers against a real scratch folder: making private per-download
 * workspaces, clearing leftovers at start, and moving a finished file to a visible name.
 * make_download_workspace creates the folders; the other two calls act on them later. Leftover
 * removal and naming use the hidden workspace name, and a kept file sits under that name without
 * its leading dot, so the cleanup must spare it. Naming takes a FileNaming pair of plain
 * functions, so tests can make either step fail with a chosen errno.
 */
#include "../../temp_dir.hpp"
#include "core/text/os_error.hpp"
#include "platform/web/download_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zolvane::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, so the tests compare exact contents.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // any later read.
    std::ofstream(path, std::ios::binary) << text;
}

bool present(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link counts as present even when its target is
    // gone. The error_code overload keeps a missing path from throwing.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

TEST(DownloadFilesTest, EachDownloadGetsAPrivateFolderOfUnguessableName) {
    unit_test::TempDir temp;
    const auto folder = temp.path() / "Downloads"; // made when missing
    auto first = make_download_workspace(folder);
    auto second = make_download_workspace(folder);
    ASSERT_TRUE(first && second);
    // Two calls on the same folder must never reuse a name.
    EXPECT_NE(*first, *second);
    for (const auto& made : {*first, *second}) {
        EXPECT_EQ(made.parent_path(), folder);
        EXPECT_TRUE(is_download_workspace_name(made.filename().string())) << made;
        struct stat info {};
        // lstat rather than stat, so a link standing in for the folder would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask keeps the setuid, setgid and sticky bits, so the mode must be exactly
        // owner-only rwx.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

TEST(DownloadFilesTest, OnlyOurOwnLeftoversAreRemovedAndNoLinkIsFollowed) {
    unit_test::TempDir temp;
    const auto folder = temp.path() / "Downloads";
    const auto elsewhere = temp.path() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere / "deep");
    write(elsewhere / "precious.txt", "keep me");
    write(elsewhere / "deep" / "also.txt", "keep me too");

    // Ours: a cut download, and one with a folder and a link inside.
    fs::create_directory(folder / ".zolvane-download-AbC123");
    write(folder / ".zolvane-download-AbC123" / "download.wkdownload", std::string(4096, 'x'));
    fs::create_directory(folder / ".zolvane-download-x9Y8z7");
    fs::create_directory(folder / ".zolvane-download-x9Y8z7" / "inner");
    fs::create_symlink(elsewhere, folder / ".zolvane-download-x9Y8z7" / "inner" / "to-elsewhere");
    fs::create_symlink(elsewhere / "precious.txt", folder / ".zolvane-download-x9Y8z7" / "f");

    // Not ours, whatever the name says.
    fs::create_directory_symlink(elsewhere, folder / ".zolvane-download-Lnk123");
    write(folder / ".zolvane-download-File12", "a file, not our folder");
    fs::create_directory(folder / ".zolvane-download-toolong1");
    fs::create_directory(folder / ".zolvane-download-ab");
    fs::create_directory(folder / "zolvane-download-Kept12"); // a kept download, visible
    fs::create_directory(folder / ".zolvane-download-Oth3r1");
    write(folder / ".zolvane-download-Oth3r1" / "theirs", "someone else's");
    // Only root can hand a folder to another owner, so the foreign-owner case is checked only when
    // running as root.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::lchown((folder / ".zolvane-download-Oth3r1").c_str(), 65534, 65534), 0);
    }

    // Without root, AbC123, x9Y8z7 and Oth3r1 go, giving 3. As root, Oth3r1 belongs to someone
    // else and stays, giving 2. The link, the plain file, the eight- and two-character suffixes
    // and the name without a dot are all kept.
    EXPECT_EQ(remove_download_leftovers(folder), as_root ? 2u : 3u);

    EXPECT_FALSE(present(folder / ".zolvane-download-AbC123"));
    EXPECT_FALSE(present(folder / ".zolvane-download-x9Y8z7"));
    // The links inside a removed workspace were deleted, not followed, so their targets keep their
    // contents.
    EXPECT_EQ(read(elsewhere / "precious.txt"), "keep me");
    EXPECT_EQ(read(elsewhere / "deep" / "also.txt"), "keep me too");
    const char* kept[] = {".zolvane-download-Lnk123", ".zolvane-download-File12",
                          ".zolvane-download-toolong1", ".zolvane-download-ab",
                          "zolvane-download-Kept12"};
    for (const char* name : kept)
        EXPECT_TRUE(present(folder / name)) << name;
    EXPECT_TRUE(fs::is_symlink(folder / ".zolvane-download-Lnk123"));
    if (as_root) {
        EXPECT_EQ(read(folder / ".zolvane-download-Oth3r1" / "theirs"), "someone else's")
            << "another owner's folder stays";
    }
    // A folder that does not exist is no error and counts nothing.
    EXPECT_EQ(remove_download_leftovers(temp.path() / "missing"), 0u);
}

// Follows the C convention of returning -1 with errno set, which is how the naming functions
// report failure.
int fail_with(int error) {
    errno = error;
    return -1;
}
template <int Error>
int failing(const char*, const char*) {
    return fail_with(Error);
}
// Wraps the real rename so it can sit in a FileNaming slot beside a failing first step.
int system_rename_then(const char* from, const char* to) {
    return system_file_naming().rename_noreplace(from, to);
}

TEST(DownloadFilesTest, AFinishedFileIsNeverLostWhenItsNameCannotBeMade) {
    const struct {
        const char* what;
        FileNaming naming;
        FinishedFile::Outcome outcome;
        int reason; // for a kept file: the error it tells
    } cases[] = {
        {"hard link", system_file_naming(), FinishedFile::Outcome::named, 0},
        {"disk full for the link",
         {&failing<ENOSPC>, &system_rename_then},
         FinishedFile::Outcome::named,
         0},
        {"no hard links (FUSE)",
         {&failing<ENOSYS>, &system_rename_then},
         FinishedFile::Outcome::named,
         0},
        {"read-only, no rename either",
         {&failing<EROFS>, &failing<EROFS>},
         FinishedFile::Outcome::kept,
         EROFS},
        {"full, rename unsupported",
         {&failing<ENOSPC>, &failing<EINVAL>},
         FinishedFile::Outcome::kept,
         ENOSPC},
    };
    // Each case gets its own temp folder, so one case's files cannot sway the next.
    for (const auto& [what, naming, outcome, reason] : cases) {
        SCOPED_TRACE(what);
        unit_test::TempDir temp;
        const auto folder = temp.path();
        write(folder / "report.pdf", "the user's own");
        auto workspace = make_download_workspace(folder);
        ASSERT_TRUE(workspace);
        const auto file = *workspace / std::string(download_workspace_file);
        write(file, "%PDF the download");

        const auto finished =
            name_finished_download(*workspace, file, folder, "report.pdf", naming);
        EXPECT_EQ(finished.outcome, outcome);
        EXPECT_EQ(read(folder / "report.pdf"), "the user's own") << "never replaced";
        EXPECT_EQ(read(finished.path), "%PDF the download");
        if (outcome == FinishedFile::Outcome::named) {
            // report.pdf is taken, so the download gets report (1).pdf rather than replacing it.
            EXPECT_EQ(finished.path, folder / "report (1).pdf");
            EXPECT_FALSE(present(*workspace)) << "the private folder goes";
        } else {
            // For a kept file, the workspace is renamed to its name without the leading dot, for
            // example ".zolvane-download-AbC123" becoming "zolvane-download-AbC123". The file
            // stays inside under the wanted name.
            const std::string visible = workspace->filename().string().substr(1);
            EXPECT_EQ(finished.path, folder / visible / "report.pdf");
            EXPECT_FALSE(present(*workspace));
            // The reason is the first step's error: in the last case ENOSPC, not the rename's
            // EINVAL.
            EXPECT_EQ(finished.reason, os_error_text(reason));
            // Not taken for a leftover at the next start.
            remove_download_leftovers(folder);
            EXPECT_EQ(read(finished.path), "%PDF the download");
        }
    }
}

} // namespace
} // namespace zolvane::platform
