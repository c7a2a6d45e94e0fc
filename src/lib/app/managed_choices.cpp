/*
 * Loads the administrator's defaults once and answers lock questions from them. The file's path is
 * chosen under a lock, from the test folder when one is set, otherwise the folder fixed at build
 * time. load_managed_defaults reads and parses the file without holding the lock, reports each
 * problem to standard error and the log, then stores the result under the lock. Readers then get a
 * reference without locking.
 */
#include "lib/app/managed_choices.hpp"

#include "core/settings/file_io.hpp"
#include "lib/app/native_text.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace zolvane {

namespace {

std::mutex g_lock;
ManagedDefaults g_defaults;
std::optional<std::filesystem::path> g_test_folder;

} // namespace

std::filesystem::path managed_defaults_file() {
    std::lock_guard guard(g_lock);
    const std::filesystem::path folder = g_test_folder.value_or(ZOLVANE_MANAGED_DIR);
    return folder / managed_defaults_file_name;
}

void load_managed_defaults() {
    const auto file = managed_defaults_file();
    ManagedDefaults defaults;
    std::error_code error;
    // A failed existence check counts as no file, leaving empty defaults.
    if (std::filesystem::exists(file, error)) {
        auto text = read_whole_file(file);
        if (!text) {
            // An unreadable file leaves the defaults empty.
            fmt::print(stderr, "zolvane-desktop: {}: cannot be read; ignored\n", file.string());
        } else {
            auto reading = read_managed_defaults(*text);
            for (const auto& problem : reading.problems) {
                fmt::print(stderr, "zolvane-desktop: {}: {}\n", file.string(), problem);
                log_event(fmt::format("administrator's defaults {}: {}", file.string(), problem));
            }
            // The parsed defaults are kept even when problems were listed.
            defaults = std::move(reading.defaults);
        }
    }
    // The lock is taken only to store the result, not during file I/O.
    std::lock_guard guard(g_lock);
    g_defaults = std::move(defaults);
}

const ManagedDefaults& managed_defaults() {
    // Written once at start-up on the main thread before any reader exists.
    return g_defaults;
}

bool is_managed_lock(ManagedChoice choice) {
    return managed_defaults().is_locked(choice);
}

Result<void> refuse_if_locked(ManagedChoice choice) {
    if (is_managed_lock(choice))
        return fail(native_text("Your administrator has set this."));
    return {};
}

void use_managed_folder_for_tests(std::optional<std::filesystem::path> folder) {
    std::lock_guard guard(g_lock);
    g_test_folder = std::move(folder);
}

} // namespace zolvane
