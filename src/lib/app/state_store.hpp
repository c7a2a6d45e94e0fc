#pragma once
// The running program's copy of our state file: read once at start, saved after each change.
// Thread-safe; each feature owns one top-level key (see core/state_file.hpp).

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zolvane {

class StateStore {
public:
    // Reads the file in `dir` (settings.json's folder).
    explicit StateStore(std::filesystem::path dir);
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The value stored under `key`, or null when there is none.
    nlohmann::json get(std::string_view key) const;

    // Stores `value` under `key` (null removes it) and saves the whole file. On a failed save
    // the value is still kept for this run; the error text says why it was not written.
    Result<void> set(std::string_view key, nlohmann::json value);

    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    mutable std::mutex m_lock;
    nlohmann::json m_state;
};

} // namespace zolvane
