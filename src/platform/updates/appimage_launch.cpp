/*
 * Decides once whether this process was started by the runtime of its own AppImage. The program,
 * APPDIR and APPIMAGE are resolved to real absolute paths, and they are accepted only when the
 * program lies directly in APPDIR and APPIMAGE is a regular file. The result, with a restart pipe
 * that passed its checks, is kept in g_launch, and the runtime's variables are then removed from
 * the environment.
 */
#include "platform/updates/appimage_launch.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zolvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* runtime_variables[] = {
    "APPIMAGE", "APPDIR", "ARGV0", "OWD", "APPIMAGE_EXTRACT_AND_RUN", "APPIMAGE_RESTART_FD",
};

std::optional<AppImageLaunch> g_launch;

std::optional<fs::path> real_path(const char* path) {
    // Only absolute paths count; a null or relative value yields none.
    if (!path || path[0] != '/')
        return std::nullopt;
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved;
}

// The write end of a pipe, as the runtime hands it over; -1 for anything else.
int restart_pipe(const char* text) {
    if (!text)
        return -1;
    const std::string_view digits(text);
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // Rejects trailing characters, negative numbers and descriptors 0 to 2, so a standard stream
    // is never taken for the pipe; "7x" and "2" both give -1.
    if (error != std::errc() || end != digits.data() + digits.size() || fd <= STDERR_FILENO)
        return -1;
    struct stat info {};
    // A pipe opened read-only cannot carry a request.
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) ||
        (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return -1;
    // Ours alone: nothing we start may ask the runtime for a restart.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::optional<AppImageLaunch> read_launch() {
    const auto program = real_path("/proc/self/exe");
    const auto appdir = real_path(std::getenv("APPDIR"));
    const auto image = real_path(std::getenv("APPIMAGE"));
    std::error_code ignored;
    if (!program || !appdir || !image || program->parent_path() != *appdir ||
        !fs::is_regular_file(*image, ignored))
        return std::nullopt;
    return AppImageLaunch{*image, restart_pipe(std::getenv("APPIMAGE_RESTART_FD"))};
}

} // namespace

void adopt_appimage_environment() {
    g_launch = read_launch();
    for (const char* name : runtime_variables)
        unsetenv(name);
}

const std::optional<AppImageLaunch>& appimage_launch() {
    return g_launch;
}

void forget_appimage_launch() {
    g_launch.reset();
}

bool request_restart_from_runtime() {
    if (!g_launch || g_launch->restart_fd < 0)
        return false;
    constexpr std::string_view request = "restart\n";
    ssize_t written;
    // Retries when interrupted; it succeeds only if the whole eight-byte request went out in one
    // write.
    do
        written = write(g_launch->restart_fd, request.data(), request.size());
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(request.size());
}

} // namespace zolvane
