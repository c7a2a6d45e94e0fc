/*
 * Keeps the program's own state as one JSON object in state.json. load_state turns anything
 * unusable into an empty object, so each feature can look up its key without further checks;
 * save_state writes state_text's rendering durably.
 */
#include "core/settings/state_file.hpp"

#include "core/json/strict_json.hpp"
#include "core/settings/file_io.hpp"
#include "core/text/utf8.hpp"

namespace zolvane {

nlohmann::json load_state(const std::filesystem::path& dir) {
    auto text = read_whole_file(dir / state_file_name);
    if (!text || !is_valid_utf8(*text))
        return nlohmann::json::object();
    // A repeated top-level key or a non-object value makes the whole file count as empty.
    auto parsed = parse_strict_json(*text, DuplicateKeys::refused_at_top_level);
    if (!parsed || !parsed->is_object())
        return nlohmann::json::object();
    return std::move(*parsed);
}

std::string state_text(const nlohmann::json& state) {
    // nlohmann::json keeps object members in a std::map, so the dump lists keys sorted.
    return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<void> save_state(const std::filesystem::path& dir, const nlohmann::json& state) {
    return replace_file_durably(dir, state_file_name, state_text(state));
}

} // namespace zolvane
