#include "platform/updates/app_replacer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zolvane {
namespace {

namespace fs = std::filesystem;

std::string io_error(int error) {
    return fmt::format("I/O error: {} (os error {})", std::strerror(error), error);
}

std::vector<fs::path> private_folder_places(const fs::path& app) {
    std::vector<fs::path> places;
    std::error_code ignored;
    if (auto temp = fs::temp_directory_path(ignored); !ignored)
        places.push_back(temp);
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && cache[0] == '/')
        places.emplace_back(cache);
    else if (home && home[0] != '\0')
        places.push_back(fs::path(home) / ".cache");
    places.push_back(app.has_parent_path() ? app.parent_path() : fs::path("."));
    return places;
}

struct PrivateFolder {
    std::optional<fs::path> path;
    const char* error = nullptr;
};

// A rename only moves a file within one file system, so the folder must share the app's.
PrivateFolder make_private_folder(const fs::path& app, dev_t app_device) {
    bool same_device_seen = false;
    for (const auto& place : private_folder_places(app)) {
        struct stat info {};
        if (stat(place.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != app_device)
            continue;
        same_device_seen = true;
        std::string pattern = (place / "zolvane-update-XXXXXX").string();
        if (mkdtemp(pattern.data())) // mkdtemp makes it 0700
            return {fs::path(pattern), nullptr};
    }
    return {std::nullopt, same_device_seen
                              ? "failed to create temporary directory"
                              : "temp directory is not on the same mount point as the app"};
}

// 0 on success, else the errno of the failed step. A partly written file is removed.
int write_new_file(const fs::path& path, std::string_view contents, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = write(fd, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (error == 0 && fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlink(path.c_str());
    return error;
}

} // namespace

bool running_from_appimage() {
    const char* appimage = std::getenv("APPIMAGE");
    return appimage && appimage[0] != '\0';
}

fs::path installed_app_path() {
    if (running_from_appimage())
        return std::getenv("APPIMAGE");
    std::error_code ignored;
    auto running = fs::read_symlink("/proc/self/exe", ignored);
    return ignored ? fs::path("/proc/self/exe") : running;
}

Result<void> replace_app(const fs::path& app, std::string_view contents) {
    struct stat info {};
    if (stat(app.c_str(), &info) != 0)
        return fail(io_error(errno));
    const mode_t mode = info.st_mode & 07777;

    const PrivateFolder folder = make_private_folder(app, info.st_dev);
    if (!folder.path)
        return fail(folder.error);
    std::error_code ignored;
    // The new file is complete in the private folder before the app's path changes at all.
    const fs::path new_app = *folder.path / "update.new";
    if (const int error = write_new_file(new_app, contents, mode); error != 0) {
        fs::remove_all(*folder.path, ignored);
        return fail(io_error(error));
    }
    const fs::path old_app = *folder.path / ("previous-" + app.filename().string());
    if (rename(app.c_str(), old_app.c_str()) != 0) {
        const int error = errno;
        fs::remove_all(*folder.path, ignored);
        return fail(io_error(error));
    }
    if (rename(new_app.c_str(), app.c_str()) != 0) {
        const int error = errno;
        if (rename(old_app.c_str(), app.c_str()) != 0)
            return fail(fmt::format(
                "failed to install the update and to restore the previous app, which was left "
                "at {}",
                old_app.string()));
        fs::remove_all(*folder.path, ignored);
        return fail(io_error(error));
    }
    fs::remove_all(*folder.path, ignored);
    return {};
}

} // namespace zolvane
