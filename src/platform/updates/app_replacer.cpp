/*
 * Replaces the program file in one step. The new contents are checked to be an AppImage and
 * written to a hidden temporary file in the same folder with the old file's permission bits. That
 * file is flushed and renamed over the old one, and the folder is then flushed so the rename
 * persists. The installed path comes from the AppImage launch, else from /proc/self/exe.
 */
#include "platform/updates/app_replacer.hpp"

#include "core/updates/appimage_file.hpp"
#include "platform/updates/appimage_launch.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolvane {
namespace {

namespace fs = std::filesystem;

std::string io_error(int error) {
    return fmt::format("I/O error: {} (os error {})", std::strerror(error), error);
}

// Loops because write may take fewer bytes than asked; it retries on EINTR, returns the errno of
// any other failure, and returns 0 once every byte is out.
int write_all(int fd, std::string_view contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = write(fd, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

// Writes the new file under a fresh name in the app's folder (so a rename can replace the app)
// and flushes it; 0 on success, else the errno of the failed step, with nothing left behind.
int write_beside(const fs::path& app, std::string_view contents, mode_t mode, fs::path& written) {
    // For app "/opt/x/App.AppImage" the template is "/opt/x/.App.AppImage.update-XXXXXX"; mkostemp
    // fills in the six X's and creates the file exclusively.
    std::string pattern =
        (app.parent_path() / ("." + app.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = write_all(fd, contents);
    if (error == 0 && fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    // The descriptor is closed even after an earlier failure, but only the first error is
    // reported.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlink(pattern.c_str());
    else
        written = pattern;
    return error;
}

// Makes the rename itself durable.
void flush_folder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool running_from_appimage() {
    return appimage_launch().has_value();
}

fs::path installed_app_path() {
    if (const auto& launch = appimage_launch())
        return launch->image;
    std::error_code ignored;
    auto running = fs::read_symlink("/proc/self/exe", ignored);
    // When the link cannot be read, the link's own path is returned instead.
    return ignored ? fs::path("/proc/self/exe") : running;
}

Result<void> replace_app(const fs::path& app, std::string_view contents) {
    if (auto checked = check_appimage_file(contents); !checked)
        return checked;
    struct stat info {};
    if (stat(app.c_str(), &info) != 0)
        return fail(io_error(errno));
    // Keeps the setuid, setgid and sticky bits along with the rwx bits, and drops the file-type
    // bits.
    const mode_t mode = info.st_mode & 07777;
    fs::path new_app;
    if (const int error = write_beside(app, contents, mode, new_app); error != 0)
        return fail(io_error(error));
    if (rename(new_app.c_str(), app.c_str()) != 0) {
        const int error = errno;
        unlink(new_app.c_str());
        return fail(io_error(error));
    }
    flush_folder(app.has_parent_path() ? app.parent_path() : fs::path("."));
    return {};
}

} // namespace zolvane
