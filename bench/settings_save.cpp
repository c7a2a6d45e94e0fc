// The cost of one settings save: the temporary file written and flushed to the disk, renamed
// over settings.json, and the folder flushed. It must stay well under a frame (16.7 ms).
// Usage: settings_save [FOLDER] — saves into a fresh folder there (default: beside this
// program, on the build's disk; a tmpfs would hide the cost of the flushes).

#include "core/settings/settings_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 200;

const char* file_system_name(const std::filesystem::path& dir) {
    struct statfs info {};
    if (::statfs(dir.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994:
        return "tmpfs";
    case 0xEF53:
        return "ext4";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    case 0x794C7630:
        return "overlayfs";
    default:
        return "other";
    }
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path base =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path();
    const fs::path dir = base / fmt::format("settings-save-bench-{}", ::getpid());
    zolvane::Settings settings;
    settings.server = "https://chat.example.org";
    settings.theme = "moria";

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        settings.agent = run % 2 == 0;
        const auto begin = std::chrono::steady_clock::now();
        auto saved = zolvane::save_settings(dir, settings);
        const auto end = std::chrono::steady_clock::now();
        if (!saved) {
            fmt::print(stderr, "save failed: {}\n", saved.error());
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    const bool loads_back = zolvane::load_settings(dir) == settings;
    const char* file_system = file_system_name(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    std::sort(times.begin(), times.end());
    auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()))];
    };
    fmt::print("settings save ({} saves on {}, flushed file and folder): median {:.2f} ms, "
               "p90 {:.2f} ms, max {:.2f} ms; one frame is 16.7 ms{}\n",
               runs, file_system, at(0.5), at(0.9), times.back(),
               loads_back ? "" : " (the last save did not load back!)");
    return loads_back ? 0 : 1;
}
