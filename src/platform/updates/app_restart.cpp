/*
 * Restarts the program. When the AppImage runtime accepts a restart request, the process exits at
 * once so the runtime can start it again. Otherwise argv is rebuilt from /proc/self/cmdline, and
 * the installed app path is exec'd in place of this process.
 */
#include "platform/updates/app_restart.hpp"

#include "platform/updates/app_replacer.hpp"
#include "platform/updates/appimage_launch.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace zolvane {

Result<void> restart_app() {
    // _exit skips static destructors and atexit handlers.
    if (request_restart_from_runtime())
        _exit(0);
    // The kernel's copy of our argv: NUL-terminated arguments, one after another.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(cmdline),
                          std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (std::size_t start = 0; start < raw.size();) {
        const std::size_t end = raw.find('\0', start);
        // An argument with no NUL after it runs to the end of the data; raw "app\0-v\0" gives
        // "app" and "-v".
        args.push_back(raw.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? raw.size() : end + 1;
    }
    const std::string program = installed_app_path().string();
    // An empty or unreadable cmdline still gives execv an argv[0].
    if (args.empty())
        args.push_back(program);

    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    const int error = errno;
    return fail(
        fmt::format("could not start {}: {} (os error {})", program, std::strerror(error), error));
}

} // namespace zolvane
