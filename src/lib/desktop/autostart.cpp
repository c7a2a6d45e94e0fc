#include "lib/desktop/autostart.hpp"

#include "core/desktop/app_info.hpp"
#include "core/settings/file_io.hpp"
#include "core/text/os_error.hpp"
#include "platform/updates/appimage_launch.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace zolvane {

namespace {

std::filesystem::path config_home() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config";
}

// The program as it should start at login: the AppImage when we run from one.
std::filesystem::path program_path() {
    if (const auto& launch = appimage_launch())
        return launch->image;
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(package_name) : exe;
}

// A desktop-entry Exec argument: quoted when it holds anything but plain characters.
std::string exec_argument(const std::string& arg) {
    const bool plain = arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
    if (plain && !arg.empty())
        return arg;
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The desktop entry format escapes backslashes once more in string values.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::filesystem::path autostart_file() {
    return config_home() / "autostart" / (std::string(app_id) + ".desktop");
}

bool autostart_enabled() {
    std::error_code error;
    return std::filesystem::exists(autostart_file(), error);
}

std::string autostart_entry(const std::filesystem::path& program) {
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name={}\n"
                       "Comment={}\n"
                       "Exec={} --hidden\n"
                       "Icon={}\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       product_name, app_description, exec_argument(program.string()), app_id);
}

Result<void> set_autostart(bool on) {
    const auto file = autostart_file();
    if (on)
        return replace_file_durably(file.parent_path(), file.filename().string(),
                                    autostart_entry(program_path()));
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("could not remove {}: {}", file.string(), os_error_text(errno)));
    return {};
}

} // namespace zolvane
