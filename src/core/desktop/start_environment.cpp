#include "core/desktop/start_environment.hpp"

#include <mutex>

extern char** environ;

namespace zolvane {
namespace {

std::mutex g_lock;
std::optional<std::vector<std::string>> g_kept;

} // namespace

void keep_start_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    std::lock_guard guard(g_lock);
    g_kept = std::move(entries);
}

void forget_start_environment() {
    std::lock_guard guard(g_lock);
    g_kept.reset();
}

std::optional<std::vector<std::string>> start_environment() {
    std::lock_guard guard(g_lock);
    return g_kept;
}

} // namespace zolvane
