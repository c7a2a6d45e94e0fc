#pragma once
// Our own state beside settings.json: what the program remembers beyond the five settings
// keys (window place, zoom per server, switches, certificate pins). One JSON object whose
// top-level keys each belong to one feature; a feature reads and writes only its own key.

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace zolvane {

inline constexpr const char* state_file_name = "state.json";

// Reads `state.json` in `dir`. Never fails: a missing, unreadable or malformed file, or one
// whose value is not an object, gives an empty object (each feature then uses its defaults).
nlohmann::json load_state(const std::filesystem::path& dir);

// The file's bytes: the object indented by two spaces, keys sorted, and a final line feed.
std::string state_text(const nlohmann::json& state);

// Writes the file durably (temporary file, flush, rename, folder flush).
Result<void> save_state(const std::filesystem::path& dir, const nlohmann::json& state);

} // namespace zolvane
