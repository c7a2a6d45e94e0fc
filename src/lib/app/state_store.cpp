#include "lib/app/state_store.hpp"

#include "core/settings/state_file.hpp"

namespace zolvane {

StateStore::StateStore(std::filesystem::path dir)
    : m_dir(std::move(dir)), m_state(load_state(m_dir)) {}

nlohmann::json StateStore::get(std::string_view key) const {
    std::lock_guard guard(m_lock);
    const auto found = m_state.find(key);
    return found == m_state.end() ? nlohmann::json() : *found;
}

Result<void> StateStore::set(std::string_view key, nlohmann::json value) {
    std::lock_guard guard(m_lock);
    if (value.is_null())
        m_state.erase(std::string(key));
    else
        m_state[std::string(key)] = std::move(value);
    // Saved under the lock so that two writers never interleave their files.
    return save_state(m_dir, m_state);
}

} // namespace zolvane
